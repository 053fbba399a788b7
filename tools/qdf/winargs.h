// qdf.exe's command line, and the system's other texts (its error
// messages): they arrive as UTF-16 and are used as UTF-8.
#ifndef TRAMOLE_TOOLS_QDF_WINARGS_H
#define TRAMOLE_TOOLS_QDF_WINARGS_H

#include <string>

// `wide` as UTF-8; a lone surrogate becomes U+FFFD.
std::string WideToUtf8(const std::wstring& wide);

#endif

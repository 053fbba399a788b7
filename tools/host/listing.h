// tramole-host list: the texts the library returns, decoded in the data
// file's code page and shown as the console shows Unicode text.
#ifndef TRAMOLE_TOOLS_HOST_LISTING_H
#define TRAMOLE_TOOLS_HOST_LISTING_H

#include <windows.h>

#include <stdint.h>

#include <string>

namespace host {

typedef const char*(WINAPI* GetErrorMsgFn)(int32_t code);

// Prints the library's path, the data file's, the code pages (with any
// mismatch in words) and the text of each code. On a console the texts go
// through WriteConsoleW, decoded from their code page; into a file or pipe
// they go as the library's raw bytes. Nothing in a text is escaped. False
// when a text does not decode in its code page (each such one is named).
bool ListTexts(const std::string& libraryPath, GetErrorMsgFn getErrorMsg);

}  // namespace host

#endif

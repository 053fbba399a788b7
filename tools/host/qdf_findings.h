// qdf check's report on a data file, as the JSON qdf check --json prints.
// Apart from the Windows code: qdf's headers and <windows.h> share names.
#ifndef TRAMOLE_TOOLS_HOST_QDF_FINDINGS_H
#define TRAMOLE_TOOLS_HOST_QDF_FINDINGS_H

#include <stdint.h>

#include <string>

namespace host {

// The check of the data file at `path` (UTF-8); texts decoded from
// `codepage` for display, or shown as bytes when it is 0.
std::string QdfCheckJson(const std::string& path, uint32_t codepage);

}  // namespace host

#endif

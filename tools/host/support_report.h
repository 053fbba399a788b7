// tramole-host report -o FILE.json: one JSON bundle with everything a
// support engineer asks for first, gathered from the real files, the
// spooler and the system.
#ifndef TRAMOLE_TOOLS_HOST_SUPPORT_REPORT_H
#define TRAMOLE_TOOLS_HOST_SUPPORT_REPORT_H

#include <string>

namespace host {

struct BundleInput {
  std::string toolVersion;  // tramole-host's own
  std::string toolPath;     // UTF-8
  std::string libraryPath;  // the TRAMOLEW.dll reported on, UTF-8 full path
  std::string outputPath;   // FILE.json, UTF-8
  unsigned timeout = 10;    // each printer's doctor: the child process's time limit, seconds
};

// Writes the bundle; the exit code: 0 written and every printer passed, 3
// written with a printer whose doctor failed, 1 the file cannot be written.
int WriteSupportBundle(const BundleInput& input);

}  // namespace host

#endif

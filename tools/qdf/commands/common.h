// What qdf's commands share: the options of a command line, the exit codes,
// and how a command reads its sources and data files, writes its outputs
// and reports what it found.
#ifndef TRAMOLE_TOOLS_QDF_COMMANDS_COMMON_H
#define TRAMOLE_TOOLS_QDF_COMMANDS_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/qdf/check.h"
#include "tools/qdf/diagnostics.h"
#include "tools/qdf/metadata.h"
#include "tools/qdf/source.h"

#ifndef QDF_VERSION
#define QDF_VERSION "0.0.0"
#endif

const int kExitClean = 0;
const int kExitWarnings = 1;
const int kExitErrors = 2;

// A command line once read: what each option set, and the arguments.
struct Options {
  std::vector<std::string> arguments;
  std::string output;
  std::string templateFile;  // dump --template
  std::string dot, svg;      // check --dot OUT, --svg OUT
  uint32_t codepage = 0;
  bool json = false, po = false, useFuzzy = false, werror = false, quiet = false, statistics = false;
};

// Says what is wrong with the command line and where the help is; returns
// the exit code for it (2).
int Usage(const std::string& problem);

// Prints the diagnostics to standard error, one a line; notes left out when `quiet`.
void PrintDiagnostics(const Diagnostics& d, bool quiet);
// A Diagnostics sink that prints each finding as it comes; `quiet` points
// to a bool that leaves notes out.
void PrintOne(const Diagnostic& item, void* quiet);

// Whether `codepage` (0: none given) can be used: for a build, converted to;
// otherwise, decoded from. Says why not on standard error.
bool CheckCodepage(uint32_t codepage, bool forBuild);

// False (said on standard error) when `output` is one of the `inputs`, by
// file identity: neither another spelling nor a link lets a command replace
// its own input.
bool OutputIsNotInput(const std::string& output, const std::vector<std::string>& inputs);

// Writes the new content of `output` (a file, or standard output for "-");
// false with an error naming the file and the reason, the old file kept.
bool WriteOutput(const std::string& output, const void* data, size_t size, Diagnostics* d);

// Reads and parses one source (a .po, a plain source, or standard input of
// either kind); its bytes are gone when this returns. Its bytes also go into
// `hash` when one is given. False when an error was reported.
bool ParseSourceFile(const std::string& path, const Options& o, ParsedSource* source, Diagnostics* d,
                     Sha256* hash = nullptr);

// The data file (or standard input) read whole, then checked the way the
// library reads an image of it; a file that cannot be read is a report
// with an open-failed error. The reports go through the check again as
// they are written, so nothing is kept of each record.
StreamedCheck CheckInput(const std::string& path);

#endif

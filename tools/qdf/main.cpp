// qdf: builds, dumps, checks and queries message data files (TRAMOLED.QDF).
#include <string>
#include <vector>

#include "tools/qdf/commands/common.h"
#include "tools/qdf/commands/table.h"
#include "tools/qdf/fileio.h"
#ifdef _WIN32
#include "tools/qdf/winargs.h"
#endif

// Runs one command line; returns the exit code.
int QdfMain(int argc, char** argv) {
  PrepareFileIo();
  if (argc < 2) return Usage("no command given");
  std::string command = argv[1];
  // "qdf help" too, as other tools with commands take it.
  if (IsHelpOption(command) || command == "help") {
    WriteStandardText(HelpText());
    return kExitClean;
  }
  if (IsVersionOption(command)) {
    WriteStandardText(std::string("qdf ") + QDF_VERSION + "\n");
    return kExitClean;
  }
  for (int i = 2; i < argc; ++i)
    if (IsHelpOption(argv[i])) {
      WriteStandardText(HelpText());
      return kExitClean;
    }
  const CommandEntry* entry = FindCommand(command);
  if (!entry) return Usage("unknown command \"" + command + "\"");
  Options o;
  std::string problem;
  if (!ParseOptions(argc, argv, *entry, &o, &problem)) return Usage(problem);
  return entry->run(o);
}

#ifdef _WIN32
// The command line as the system holds it, UTF-16, so that every path works;
// from here on it is UTF-8.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(WideToUtf8(wargv[i]));
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(0);
  return QdfMain(argc, argv.data());
}
#else
int main(int argc, char** argv) { return QdfMain(argc, argv); }
#endif

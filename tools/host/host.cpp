// tramole-host: a diagnostic host for TRAMOLEW.dll, for support staff on a
// Windows machine. It loads the library that lies beside it (or the one
// --library names), by full wide path, and lists the message texts, makes
// one forwarded call, watches the library take its steps for a printer
// (doctor), or writes a support bundle (report). The library's calls into
// a companion run in a child process: this program again, started with a
// hidden command (observe.h).
//
// The command line arrives as UTF-16 (wmain), so a path in any script names
// the file it names; printer names go to the library as a host passes them,
// in this process's ANSI code page.
#include <windows.h>

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/host/doctor.h"
#include "tools/host/system_facts.h"
#include "tools/host/listing.h"
#include "tools/host/observe.h"
#include "tools/host/support_report.h"
#include "tramolew.h"

#ifndef TRAMOLE_HOST_VERSION
#define TRAMOLE_HOST_VERSION "unknown"
#endif

namespace {

const char kLibraryName[] = TRAMOLEW_DLL_NAME;
const char* const* const kExports = host::kSettingExports;

enum { kOk = 0, kBadArguments = 1, kNoLibrary = 2, kStepFailed = 3, kCallCrashed = 4 };

// One argument: UTF-8 for paths and messages, UTF-16 as given for printer
// names, which are converted to the ANSI code page as a host would.
struct Arg {
  std::string text;
  std::wstring wide;
};

// The options, wherever they stand on the command line.
struct Options {
  std::string library;  // --library PATH as a full UTF-8 path; "" for the one beside the host
  bool json = false;    // doctor --json
  bool all = false;     // doctor --all
  std::string output;   // report -o FILE
  bool timeoutGiven = false;
  unsigned timeout = host::kDefaultTimeout;  // --timeout S: the child process's time limit
};

Options g_options;

typedef const char*(WINAPI* GetErrorMsgFn)(int32_t code);

// The commands: one table feeds the usage text, the argument checks and
// the dispatch.
typedef int (*CommandFn)(const std::vector<Arg>& args);
struct Command {
  const char* name;
  const char* synopsis;  // after "tramole-host [--library PATH] "
  size_t minArgs, maxArgs;
  bool json, all, output, timeout;  // options it takes
  CommandFn run;
};

int List(const std::vector<Arg>& args);
int Call(const std::vector<Arg>& args);
int Doctor(const std::vector<Arg>& args);
int Report(const std::vector<Arg>& args);
int Version(const std::vector<Arg>& args);

const Command kCommands[] = {
    {"list", "list", 0, 0, false, false, false, false, List},
    {"call", "[--timeout S] call EXPORT PRINTER [VALUE]", 2, 3, false, false, false, true, Call},
    {"doctor",
     "[--timeout S] doctor [--json] PRINTER [EXPORT]\n"
     "       tramole-host [--library PATH] [--timeout S] doctor [--json] --all [EXPORT]",
     0, 2, true, true, false, true, Doctor},
    {"report", "[--timeout S] report -o FILE.json", 0, 0, false, false, true, true, Report},
    {"--version", "--version", 0, 0, false, false, false, false, Version},
};

void Usage(FILE* out) {
  bool first = true;
  for (const Command& c : kCommands) {
    fprintf(out, "%s tramole-host [--library PATH] %s\n", first ? "usage:" : "      ", c.synopsis);
    first = false;
  }
  fprintf(out,
          "       tramole-host --help\n"
          "\n"
          "Loads %s from the directory of tramole-host.exe, or the one that\n"
          "--library PATH names (a relative PATH is taken from the current directory).\n"
          "  list    prints the message texts for codes 0 to 15 and for a few codes\n"
          "          outside that range (they get the fallback text), decoded in the\n"
          "          code page the data file records (else this process's ANSI code\n"
          "          page, with a warning), and compares it with the system's.\n"
          "  call    calls one setting export for a printer, in a child process, and\n"
          "          prints its result. On 99 it runs the doctor's steps and prints the\n"
          "          one that fails.\n"
          "          EXPORT is one of:\n",
          kLibraryName);
  for (int i = 0; i < 5; ++i) fprintf(out, "            %s\n", kExports[i]);
  fprintf(out,
          "          VALUE is the value passed on to the printer driver's companion,\n"
          "          decimal or 0x-prefixed hexadecimal, 64 bits; 0 when left out.\n"
          "  doctor  watches the library take its steps for PRINTER, in order, each\n"
          "          with the system's error code when it fails:\n");
  for (const host::StepInfo& step : host::kStepTable)
    fprintf(out, "            %-15s %-10s %s\n", step.name, step.chain, step.help);
  fprintf(out,
          "          then a verdict for each chain: what is wrong and what to do.\n"
          "          --json prints the same report as one JSON object. --all runs it\n"
          "          for every printer the spooler lists.\n"
          "  report  writes a support bundle, one JSON file: this tool, the library\n"
          "          (path, size, SHA-256, version, build id, machine), the data file\n"
          "          (path, size, SHA-256, code page, qdf check findings), the system\n"
          "          (OS version, code pages, locale, time) and every printer with its\n"
          "          driver and doctor report.\n"
          "  --version  the versions and build ids of tramole-host and %s.\n"
          "  --timeout S  the companion is loaded and called in a child process, which\n"
          "          is stopped after S seconds (default %u).\n"
          "\n"
          "Exit codes: 0 done (doctor: every step passed; call: a result other than\n"
          "99), 1 bad arguments, 2 the library could not be used, 3 a doctor step\n"
          "failed (call: the result was 99; report: a printer's doctor failed; list:\n"
          "a text is not text of its code page), 4 call: the call crashed, hung or\n"
          "ended the process.\n",
          kLibraryName, host::kDefaultTimeout);
}

std::string ErrorText(DWORD error) { return host::ErrorText(error); }

// Directory of tramole-host.exe with its trailing separator, or "" when the
// platform cannot tell it whole.
std::string OwnDirectory() { return host::DirectoryOf(host::OwnPath()); }

std::string LibraryPath() {
  if (!g_options.library.empty()) return g_options.library;
  std::string dir = OwnDirectory();
  return dir.empty() ? "" : dir + kLibraryName;
}

// --library PATH as a full path, so the library is never searched for.
bool SetLibrary(const std::wstring& given) {
  wchar_t full[MAX_PATH + 1] = {};
  DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  g_options.library = host::Utf8Of(full, length);
  return !g_options.library.empty();
}

// Loads the library by its full path, never by a search.
HMODULE LoadLibraryByPath(std::string* path) {
  *path = LibraryPath();
  if (path->empty()) {
    fprintf(stderr, "tramole-host: cannot tell the directory of tramole-host.exe\n");
    return nullptr;
  }
  HMODULE module = static_cast<HMODULE>(host::LoadLibraryUtf8(*path));
  if (!module)
    fprintf(stderr, "tramole-host: cannot load %s (%s)\n", host::TextSafe(*path).c_str(),
            ErrorText(GetLastError()).c_str());
  return module;
}

void* Lookup(HMODULE module, const char* name, const std::string& path) {
  void* address = reinterpret_cast<void*>(GetProcAddress(module, name));
  if (!address) fprintf(stderr, "tramole-host: %s has no export %s\n", host::TextSafe(path).c_str(), name);
  return address;
}

// A printer name as the host passes it: in the ANSI code page, without a
// best-fit look-alike. False (with a message, unless `quiet`: the report
// says it then) when the code page cannot hold it.
bool AnsiPrinterName(const Arg& arg, std::string* ansi, bool quiet = false) {
  ansi->clear();
  if (arg.wide.empty()) return true;
  BOOL lost = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, arg.wide.c_str(), (int)arg.wide.size(), nullptr, 0,
                              nullptr, &lost);
  if (n > 0 && !lost) {
    ansi->assign((size_t)n, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, arg.wide.c_str(), (int)arg.wide.size(), &(*ansi)[0], n,
                        nullptr, &lost);
  }
  if ((n > 0 && !lost) || quiet) return n > 0 && !lost;
  fprintf(stderr,
          "tramole-host: the printer name \"%s\" has characters that the ANSI code page %u cannot hold: "
          "a host of this code page cannot name this printer to %s\n",
          host::TextSafe(arg.text).c_str(), GetACP(), kLibraryName);
  return false;
}

int List(const std::vector<Arg>&) {
  std::string path;
  HMODULE module = LoadLibraryByPath(&path);
  if (!module) return kNoLibrary;
  int status = kNoLibrary;
  GetErrorMsgFn getErrorMsg = reinterpret_cast<GetErrorMsgFn>(Lookup(module, "DALVIRE_GetErrorMsg", path));
  if (getErrorMsg) status = host::ListTexts(path, getErrorMsg) ? kOk : kStepFailed;
  FreeLibrary(module);
  return status;
}

// Accepts decimal or 0x-prefixed hexadecimal, all of the text, 64 bits.
bool ParseValue(const char* text, uint64_t* value) {
  const char* digits = text;
  int base = 10;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits += 2;
    base = 16;
  }
  if (*digits == '\0') return false;
  for (const char* c = digits; *c; ++c) {
    bool ok = base == 16 ? isxdigit((unsigned char)*c) != 0 : (*c >= '0' && *c <= '9');
    if (!ok) return false;
  }
  errno = 0;
  unsigned long long parsed = strtoull(digits, nullptr, base);
  if (errno == ERANGE) return false;
  *value = parsed;
  return true;
}

// The export named (case aside), or a message listing them.
bool FindExport(const std::string& argument, const char** exportName) {
  *exportName = nullptr;
  for (int i = 0; i < 5; ++i)
    if (_stricmp(kExports[i], argument.c_str()) == 0) *exportName = kExports[i];
  if (*exportName) return true;
  fprintf(stderr, "tramole-host: unknown export '%s'; one of:\n", host::TextSafe(argument).c_str());
  for (int i = 0; i < 5; ++i) fprintf(stderr, "  %s\n", kExports[i]);
  return false;
}

int Call(const std::vector<Arg>& args) {
  const char* exportName = nullptr;
  if (!FindExport(args[0].text, &exportName)) return kBadArguments;
  uint64_t value = 0;
  if (args.size() == 3 && !ParseValue(args[2].text.c_str(), &value)) {
    fprintf(stderr,
            "tramole-host: invalid value '%s': give a decimal or 0x-prefixed hexadecimal number "
            "of at most 64 bits\n",
            host::TextSafe(args[2].text).c_str());
    return kBadArguments;
  }
  std::string printer;
  if (!AnsiPrinterName(args[1], &printer)) return kStepFailed;
  std::string path = LibraryPath();
  if (path.empty()) {
    fprintf(stderr, "tramole-host: cannot tell the directory of tramole-host.exe\n");
    return kNoLibrary;
  }
  // The real call, in a child process: a companion that crashes or hangs
  // cannot take the host with it.
  fflush(stdout);
  return host::CallObserved(path, exportName, printer.c_str(), value, g_options.timeout, stdout);
}

// Every printer the spooler lists, each with its own report.
int DoctorAll(const std::string& path, const char* exportName) {
  std::vector<std::string> names;
  uint32_t error = 0;
  if (!host::ListPrinters(&names, &error)) {
    fprintf(stderr, "tramole-host: the spooler lists no printers (%s)\n", ErrorText(error).c_str());
    return kStepFailed;
  }
  int status = kOk;
  size_t passed = 0;
  if (g_options.json) printf("{\"printers\": [");
  for (size_t i = 0; i < names.size(); ++i) {
    Arg arg;
    arg.text = names[i];
    arg.wide = host::WideTextOf(names[i]);
    std::string printer;
    if (g_options.json && i) printf(",\n");
    if (!AnsiPrinterName(arg, &printer, true)) {
      status = kStepFailed;
      std::string verdict = "printer failed: its name is outside the ANSI code page " + std::to_string(GetACP()) +
                            ": no host of this code page can name it to the library";
      if (g_options.json) {
        printf("{\"printer\": %s, \"steps\": [], \"failed_step\": \"printer\", \"verdict\": %s}",
               host::JsonText(names[i]).c_str(), host::JsonText(verdict).c_str());
      } else {
        if (i) putchar('\n');
        printf("tramole-host doctor: printer \"%s\"\nverdict: %s\nfailed step: printer\n",
               host::TextSafe(names[i]).c_str(), verdict.c_str());
      }
      continue;
    }
    if (!g_options.json && i) putchar('\n');
    host::Report report =
        host::DoctorStreamed(path, printer.c_str(), exportName, g_options.timeout, g_options.json, stdout);
    if (report.failed < 0 && report.failedMessages < 0) ++passed;
    else status = kStepFailed;
  }
  if (g_options.json) printf("]}\n");
  else printf("\n%zu printers: %zu passed, %zu failed\n", names.size(), passed, names.size() - passed);
  return status;
}

int Doctor(const std::vector<Arg>& args) {
  size_t printers = g_options.all ? 0 : 1;
  if (args.size() < printers || args.size() > printers + 1) {
    fprintf(stderr, "tramole-host: doctor takes %s\n\n",
            g_options.all ? "--all and at most an EXPORT, no PRINTER" : "a PRINTER and at most an EXPORT");
    Usage(stderr);
    return kBadArguments;
  }
  const char* exportName = nullptr;
  if (args.size() > printers && !FindExport(args[printers].text, &exportName)) return kBadArguments;
  std::string path = LibraryPath();
  if (path.empty()) {
    fprintf(stderr, "tramole-host: cannot tell the directory of tramole-host.exe\n");
    return kNoLibrary;
  }
  if (g_options.all) return DoctorAll(path, exportName);
  std::string printer;
  if (!AnsiPrinterName(args[0], &printer)) return kStepFailed;
  host::Report report =
      host::DoctorStreamed(path, printer.c_str(), exportName, g_options.timeout, g_options.json, stdout);
  return report.failed < 0 && report.failedMessages < 0 ? kOk : kStepFailed;
}

int Report(const std::vector<Arg>&) {
  std::string path = LibraryPath();
  if (path.empty()) {
    fprintf(stderr, "tramole-host: cannot tell the directory of tramole-host.exe\n");
    return kNoLibrary;
  }
  host::BundleInput input;
  input.toolVersion = TRAMOLE_HOST_VERSION;
  input.toolPath = host::OwnPath();
  input.libraryPath = path;
  input.outputPath = g_options.output;
  input.timeout = g_options.timeout;
  return host::WriteSupportBundle(input);
}

int Version(const std::vector<Arg>&) {
  host::VersionInfo own = host::VersionInfoOf(host::OwnPath());
  printf("tramole-host %s\n", TRAMOLE_HOST_VERSION);
  printf("  build id: %s\n", host::BuildIdText(own).c_str());
  std::string path = LibraryPath();
  std::wstring wide = host::WidePathOf(path);
  DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (g_options.library.empty()) printf("%s: not found beside tramole-host.exe\n", kLibraryName);
    else printf("%s: not found at %s\n", kLibraryName, host::TextSafe(path).c_str());
    return kOk;
  }
  host::VersionInfo info = host::VersionInfoOf(path);
  printf("%s %s (%s)\n", kLibraryName, info.version.empty() ? "without version information" : info.version.c_str(),
         host::TextSafe(path).c_str());
  printf("  build id: %s\n", host::BuildIdText(info).c_str());
  return kOk;
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "/?" || a == "help"; }

// Parses the options out of `all` and runs the command; the exit code.
int Run(const std::vector<Arg>& all) {
  std::vector<Arg> args;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& a = all[i].text;
    if (a == "--library") {
      if (i + 1 >= all.size() || !SetLibrary(all[i + 1].wide)) {
        fprintf(stderr, "tramole-host: --library needs the path of a %s\n\n", kLibraryName);
        Usage(stderr);
        return kBadArguments;
      }
      ++i;
    } else if (a == "-o") {
      if (i + 1 >= all.size()) {
        fprintf(stderr, "tramole-host: -o needs the path of the bundle to write\n\n");
        Usage(stderr);
        return kBadArguments;
      }
      g_options.output = all[++i].text;
    } else if (a == "--timeout") {
      uint64_t seconds = 0;
      if (i + 1 >= all.size() || !ParseValue(all[i + 1].text.c_str(), &seconds) || seconds < 1 || seconds > 3600) {
        fprintf(stderr, "tramole-host: --timeout needs a number of seconds from 1 to 3600\n\n");
        Usage(stderr);
        return kBadArguments;
      }
      g_options.timeout = (unsigned)seconds;
      g_options.timeoutGiven = true;
      ++i;
    } else if (a == "--json") {
      g_options.json = true;
    } else if (a == "--all") {
      g_options.all = true;
    } else {
      args.push_back(all[i]);
    }
  }
  if (args.empty()) {
    Usage(stderr);
    return kBadArguments;
  }
  std::string name = args[0].text;
  if (IsHelp(name)) {
    Usage(stdout);
    return kOk;
  }
  args.erase(args.begin());
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    const char* wrong = g_options.json && !c.json ? "--json" : g_options.all && !c.all ? "--all"
                        : !g_options.output.empty() && !c.output ? "-o"
                        : g_options.timeoutGiven && !c.timeout ? "--timeout" : nullptr;
    if (wrong) {
      fprintf(stderr, "tramole-host: %s belongs to '%s'\n\n", wrong,
              strcmp(wrong, "-o") == 0 ? "report" : strcmp(wrong, "--timeout") == 0 ? "call', 'doctor' and 'report"
                                                                                    : "doctor");
      Usage(stderr);
      return kBadArguments;
    }
    if (c.output && g_options.output.empty()) {
      fprintf(stderr, "tramole-host: '%s' needs -o FILE.json\n\n", c.name);
      Usage(stderr);
      return kBadArguments;
    }
    if (args.size() < c.minArgs || args.size() > c.maxArgs) {
      fprintf(stderr, "tramole-host: wrong number of arguments for '%s'\n\n", c.name);
      Usage(stderr);
      return kBadArguments;
    }
    return c.run(args);
  }
  fprintf(stderr, "tramole-host: unknown command '%s'\n\n", host::TextSafe(name).c_str());
  Usage(stderr);
  return kBadArguments;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The doctor's child process (observe.h); not a command for people. Its
  // arguments are ASCII (hex and numbers) that the parent wrote.
  if (argc >= 2 && host::Utf8Of(argv[1]) == host::kChildCommand) {
    std::vector<std::string> text;
    for (int i = 2; i < argc; ++i) text.push_back(host::Utf8Of(argv[i]));
    std::vector<char*> narrow;
    for (std::string& t : text) narrow.push_back(&t[0]);
    narrow.push_back(nullptr);
    return host::ChildMain(argc - 2, narrow.data());
  }
  std::vector<Arg> args;
  for (int i = 1; i < argc; ++i) {
    Arg a;
    a.wide = argv[i];
    a.text = host::Utf8Of(a.wide);
    args.push_back(a);
  }
  // Paths and names in the reports are UTF-8; the console's code page is
  // put back before the program ends.
  UINT consoleCodePage = GetConsoleOutputCP();
  if (consoleCodePage) SetConsoleOutputCP(CP_UTF8);
  int status = Run(args);
  fflush(stdout);
  if (consoleCodePage) SetConsoleOutputCP(consoleCodePage);
  return status;
}

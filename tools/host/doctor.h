// tramole-host doctor: watches the real TRAMOLEW.dll, in a child process,
// take the steps of a forwarded call and load its messages, one step at a
// time with the system's own error at each; the library's rules, as this
// program knows them, only explain what was seen. Two chains of steps,
// each with its verdict: the messages and the forwarding.
#ifndef TRAMOLE_TOOLS_HOST_DOCTOR_H
#define TRAMOLE_TOOLS_HOST_DOCTOR_H

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

namespace host {

extern const char* const kSettingExports[5];
extern const char* const kLibraryExports[7];

// One step-specific value, shown as "  key: value" and as a JSON member.
struct Field {
  enum Kind { kString, kNumber, kBool, kList };
  Kind kind = kString;
  std::string key;
  std::string text;                // string, or the number's digits
  bool flag = false;               // kBool
  std::vector<std::string> items;  // kList
};

struct Step {
  std::string name;
  bool ok = true;
  bool hasError = false;
  uint32_t error = 0;  // Win32 error code when hasError
  std::string detail;  // one line saying what was found
  std::string remedy;  // what to do, when the step failed
  std::vector<Field> fields;

  void String(const std::string& key, const std::string& value);
  void Number(const std::string& key, long long value);
  void Bool(const std::string& key, bool value);
  void List(const std::string& key, const std::vector<std::string>& items);
  void Fail(const std::string& why, const std::string& whatToDo);
  void FailWith(uint32_t code, const std::string& why, const std::string& whatToDo);
};

// One call the DLL made, as the child saw it.
struct ObservedCall {
  std::string during;  // the export being called, or "load" while the DLL loaded
  std::string call;    // e.g. "LoadLibraryW"
  std::string arg;     // the name or path passed (UTF-8), or a handle
  std::string result;  // a handle or address in hex, or 0/1
  long long error = 0; // GetLastError right after the call
};

struct Report {
  std::string printer;       // as given, UTF-8
  std::string entry;         // the export asked about, or "" for all five
  std::vector<Step> steps;   // the steps run, in order
  int failed = -1;           // the forwarding chain's first failed step, or -1
  int failedMessages = -1;   // the messages chain's first failed step, or -1
  std::string verdict;          // the forwarding chain's
  std::string messagesVerdict;  // the messages chain's
  std::vector<ObservedCall> observed;
};

// Names of the steps, in the order they run.
const char kStepLibrary[] = "library";
const char kStepDataFile[] = "datafile";
const char kStepPrinter[] = "printer";
const char kStepDriver[] = "driver";
const char kStepCompanionPath[] = "companion-path";
const char kStepCompanionFile[] = "companion-file";
const char kStepCompanionLoad[] = "companion-load";
const char kStepEntryPoints[] = "entry-points";

// The chains: "messages" (library, datafile) and "forwarding" (printer on).
const char kChainMessages[] = "messages";
const char kChainForwarding[] = "forwarding";

// One step of the table that feeds the usage text, the report's order and
// the tests.
struct StepInfo {
  const char* name;
  const char* chain;
  const char* help;
};
extern const StepInfo kStepTable[8];

// The time limit of the child process, in seconds, unless --timeout says.
const unsigned kDefaultTimeout = 10;

// Runs every step for `printer` (host's ANSI code page, as a host passes
// it) with the library at `libraryPath` (a full path, UTF-8). `entry` is
// one of the five setting exports, or null to ask for all five. `onStep`
// gets each step as soon as it is final, in order.
Report RunDoctor(const std::string& libraryPath, const char* printer, const char* entry, unsigned timeoutSeconds,
                 const std::function<void(const Step&)>& onStep = nullptr);

// `doctor`: runs the steps and prints each as it is final, text or JSON.
// Returns the report.
Report DoctorStreamed(const std::string& libraryPath, const char* printer, const char* entry, unsigned timeoutSeconds,
                      bool json, FILE* out);

// `call`: the real call of `entry`, in the child process. Prints the
// result; exit status 0 (a result from the companion other than 99), 2
// (the library cannot be used), 3 (99) or 4 (the call crashed, hung or
// ended the process).
int CallObserved(const std::string& libraryPath, const char* entry, const char* printer, uint64_t value,
                 unsigned timeoutSeconds, FILE* out);

void PrintReport(const Report& report, FILE* out);
void PrintReportJson(const Report& report, FILE* out);
// The same in pieces, for a report printed while it is made.
void PrintReportHead(const Report& report, bool json, FILE* out);
void PrintReportStep(const Step& step, bool json, bool first, FILE* out);
void PrintReportTail(const Report& report, bool json, FILE* out);
// Only the first failed step from `first` on, with the verdict: what `call`
// shows after a 99.
void PrintFailedStep(const Report& report, const char* first, FILE* out);

// "error N: the system's text for it", in UTF-8.
std::string ErrorText(uint32_t error);
// The file version of a PE file (path in UTF-8) as "a.b.c.d", or "" when it has none.
std::string FileVersion(const std::string& path);
// Text of the host's ANSI code page as UTF-8, for the report.
std::string AnsiToUtf8(const std::string& text);

}  // namespace host

#endif

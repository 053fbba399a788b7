// The doctor's steps. What TRAMOLEW.dll does is watched in a child process
// (observe.h): every call it makes to the loader, the spooler and the file
// system, its texts, and a probe in place of the companion's entry point.
// The library's own functions, linked into this program (the name as
// passed, the driver path, the companion path, the data-file path, the
// loading of the texts), say what it ought to have done; where the two
// differ, that is a finding of its own. Around them the steps ask Windows
// for what the library does not keep: headers, imports.
#include "tools/host/doctor.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <map>

#include "entry/lifecycle.h"
#include "forward/forward.h"
#include "messages/messages.h"
#include "platform/os.h"
#include "platform/path.h"
#include "tools/host/codepages.h"
#include "tools/host/export_names.h"
#include "tools/host/system_facts.h"
#include "tools/host/observe.h"
#include "tools/host/pe_image.h"

namespace host {

// hostio: the names come from the public header, never retyped.
const char* const kSettingExports[5] = {
    TRAMOLE_EXPORT_NAME(DALVIRE_SettingExport), TRAMOLE_EXPORT_NAME(DALVIRE_SettingImport),
    TRAMOLE_EXPORT_NAME(DALVIRE_PersonalInfoImport), TRAMOLE_EXPORT_NAME(DALVIRE_DefaultSetting),
    TRAMOLE_EXPORT_NAME(DALVIRE_FixSetting)};
const char* const kLibraryExports[7] = {
    TRAMOLE_EXPORT_NAME(SetChildInfo), TRAMOLE_EXPORT_NAME(DALVIRE_GetErrorMsg),
    TRAMOLE_EXPORT_NAME(DALVIRE_SettingExport), TRAMOLE_EXPORT_NAME(DALVIRE_SettingImport),
    TRAMOLE_EXPORT_NAME(DALVIRE_PersonalInfoImport), TRAMOLE_EXPORT_NAME(DALVIRE_DefaultSetting),
    TRAMOLE_EXPORT_NAME(DALVIRE_FixSetting)};

namespace {

const uint32_t kBadImage = ERROR_BAD_EXE_FORMAT;  // 193, what the loader says of such a file
const int kMaxImportDepth = 4;                    // levels of imports followed for 126
const size_t kMaxImportsVisited = 256;
const size_t kNearestPrinters = 3;                // printers named on 1801

// Two passes: the first gets the UTF-8 length, the second converts into a string of that size. A
// failed conversion gives an empty string.
std::string Widen8(const std::wstring& wide) {
  if (wide.empty()) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
  std::string out((size_t)(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), &out[0], n, nullptr, nullptr);
  return out;
}

// Text handed over by the library's platform code, for the report: paths
// cross the seam as UTF-8 already.
std::string SeamText(const char* text) { return text ? text : ""; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

namespace {

// Comma-separated, and empty for an empty list: {"A", "B"} gives "A, B".
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

struct CompanionFile {
  bool present = false;
  PeImage image;
};

// Reads the companion into `file` and judges it as a library this process could load.
// `file->present` is set whenever the file could be read, and stays set when the step then fails
// on format, machine or missing DLL flag.
Step CompanionFileStep(const std::string& path, CompanionFile* file) {
  Step step;
  step.name = kStepCompanionFile;
  uint64_t size = 0;
  uint32_t error = 0;
  if (!ReadPeFile(path, &file->image, &size, &error)) {
    step.FailWith(error, "no " COMPANION_FILE_NAME " at " + SeamText(path.c_str()) + " (" + ErrorText(error) + ")",
                  "reinstall the printer driver package: " COMPANION_FILE_NAME " belongs in the driver's directory");
    return step;
  }
  file->present = true;
  const PeImage& image = file->image;
  // The machine is named only for a PE image; any other file is reported as not one.
  std::string machine = image.isPe ? ArchitectureName(image) : "not a PE image";
  step.Number("size", (long long)size);
  step.String("machine", machine);
  step.Bool("dll", image.isPe && image.isDll);
  std::string what = std::to_string(size) + " bytes, ";
  if (!image.isPe) {
    step.FailWith(kBadImage, what + "not a PE image",
                  "the companion is not a Windows library: reinstall the printer driver package");
  } else if (!ArchitectureMismatch(image, "the companion").empty()) {
    // hostio: named against this process, which is what loads it.
    std::string bits = image.machine == kMachineX86 ? " (32-bit)" : "";
    // The raw machine field is added only on a mismatch, beside the architecture name.
    step.String("machine_field", MachineName(image.machine));
    step.FailWith(kBadImage, what + machine + bits + ": " + ArchitectureMismatch(image, "the companion"),
                  image.machine == kMachineX86 ? "the companion is 32-bit: install the 64-bit driver package"
                                               : ArchitectureMismatch(image, "the companion"));
  } else if (!image.isDll) {
    // The loader and the library take it as a library all the same.
    step.detail = what + machine + ", without the DLL flag";
    step.List("warnings", {"the companion is marked as a program, not a DLL; the loader loads it all the same"});
  } else {
    step.detail = what + machine + " DLL";
  }
  return step;
}

// Whether the loader would find the DLL `name` for a module loaded by full
// path: already loaded, or on the standard search order.
bool FindImport(const std::string& name, std::string* where) {
  // Wide, and handed to the library's file calls as UTF-8 when read.
  std::wstring wideName(name.begin(), name.end());
  // A module already loaded in this process counts as found, without a search.
  if (GetModuleHandleW(wideName.c_str())) return true;
  wchar_t path[MAX_PATH + 1] = {};
  // A null path searches the standard order. A result of MAX_PATH or more means the buffer was too
  // small; such a name falls through to the data-file load below.
  DWORD n = SearchPathW(nullptr, wideName.c_str(), nullptr, MAX_PATH, path, nullptr);
  // Only a name found by the search fills `where`. Modules found already loaded, or by the
  // data-file load, leave it empty, so their imports are not followed.
  if (n > 0 && n < MAX_PATH) {
    *where = Widen8(path);
    return true;
  }
  // A DLL the system provides without a file of its own.
  HMODULE data = LoadLibraryExW(wideName.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!data) return false;
  FreeLibrary(data);
  return true;
}

// Imports that cannot be found, following the found ones' imports a few
// levels down: "VENDORHLP.dll" or "LIBX.dll (needed by VENDORHLP.dll)".
void MissingImports(const std::vector<std::string>& imports, const std::string& neededBy, int depth,
                    std::vector<std::string>* visited, std::vector<std::string>* missing) {
  // `visited` is shared by every level, so each DLL name is checked once, compared without case,
  // and no new names are taken after 256.
  for (const std::string& name : imports) {
    bool seen = false;
    for (const std::string& v : *visited) seen = seen || _stricmp(v.c_str(), name.c_str()) == 0;
    if (seen || visited->size() >= kMaxImportsVisited) continue;
    visited->push_back(name);
    std::string where;
    if (!FindImport(name, &where)) {
      // A top-level import is named alone; a deeper one carries the name of the DLL whose import
      // table listed it.
      missing->push_back(neededBy.empty() ? name : name + " (needed by " + neededBy + ")");
      continue;
    }
    if (where.empty() || depth >= kMaxImportDepth) continue;
    PeImage image;
    uint64_t size = 0;
    uint32_t error = 0;
    // A file that cannot be read as PE is skipped, and its imports are not followed.
    if (ReadPeFile(where, &image, &size, &error))
      MissingImports(image.imports, name, depth + 1, visited, missing);
  }
}

// ---- what the child saw

// One forwarded export's call: everything between its start and its end.
struct ExportCall {
  std::string name;
  // Set by export-end; the call's events are collected only until then.
  bool ended = false;
  long long result = 0;
  std::vector<Event> events;
};

// Both finished calls and begin events count, and the name only has to start with `prefix`, so
// "LoadLibrary" matches LoadLibraryW and LoadLibraryExW alike.
bool IsCall(const Event& e, const char* prefix) {
  return (e.kind == "call" || e.kind == "begin") && e.Get("fn").compare(0, strlen(prefix), prefix) == 0;
}

// `fn(arg) = result, error N`, for the report.
std::string CallText(const Event& e) {
  std::string text = e.Get("fn") + "(";
  // Driver queries show the level and the buffer size instead of a quoted argument.
  if (e.Get("fn").compare(0, 16, "GetPrinterDriver") == 0)
    text += e.Get("arg") + ", level " + e.Get("level") + ", " + e.Get("size") + " bytes";
  else if (e.Get("null") == "1")
    text += "null";
  else
    text += Quoted(e.Get("arg"));
  text += ")";
  if (e.kind == "begin") return text + " started";
  // Handles and addresses change from run to run: the JSON's "observed"
  // list has them, the step says only whether the call succeeded.
  text += e.Get("ok") == "1" ? " succeeded" : " failed";
  // The needed size appears only when the event carries one.
  if (!e.Get("needed").empty()) text += ", needed " + e.Get("needed");
  return text + ", error " + e.Get("error");
}

std::vector<std::string> CallTexts(const std::vector<const Event*>& events) {
  std::vector<std::string> texts;
  for (const Event* e : events) texts.push_back(CallText(*e));
  return texts;
}

// Everything after the last slash or backslash: C:\a\b.dll gives b.dll, and a name without a
// separator comes back whole.
std::string FileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The doctor's cache of what it read itself, so that building the steps
// again for each event reads each file once.
struct ExpectedTexts {
  bool read = false;
  // Stays -1 unless the data file could be opened and its size read.
  long long size = -1;
  std::vector<std::string> missing;  // keys without a text
  // Holds only the codes the child asked for, each looked up with the library's own code run in
  // this process.
  std::map<long long, std::string> texts;  // code -> text the data file gives
  CodePageFacts codePages;                 // its recorded code page against the system's
};

struct CompanionCache {
  bool read = false;
  std::string path;
  CompanionFile file;
  Step step;
  // Whether `missing` is filled; the import walk runs at most once for each companion read.
  bool missingRead = false;
  std::vector<std::string> missing;
};

}  // namespace

// Everything the doctor knows about one run: its inputs, the library's rules as applied by the
// doctor itself, the child's events as they arrive, and scratch state that the step functions set
// while BuildSteps rebuilds all steps after each event.
struct DoctorContext {
  std::string library;  // UTF-8
  std::string printer;  // bytes as the host gives them
  std::string entry;    // "" for all five
  std::string first;    // the export called first
  unsigned timeout = kDefaultTimeout;

  // The library's rules, run by the doctor itself.
  std::string nameAsPassed;
  bool ownOpen = false;      // the doctor's own OpenPrinterA of that name
  uint32_t ownOpenError = 0;
  bool driverKnown = false;
  std::string driverPath;  // from GetDriverInfo, UTF-8

  // What the child reported.
  std::vector<Event> events;
  std::vector<Event> loadEvents;  // while the DLL attached
  std::vector<ExportCall> calls;
  // True between attach-begin and attach; while it is set, events also go to loadEvents.
  bool inAttach = false;
  bool ended = false;
  ChildEnd end;

  // Set while building the steps.
  bool attached = false;
  // Set by a step function that fails but lets its chain continue; BuildSteps clears it before
  // each step.
  bool goOn = false;
  std::string companionPath;
  ExpectedTexts expected;
  CompanionCache companion;
  // The printers the spooler lists, read once, for a name it does not know.
  bool printersListed = false;
  bool printersOk = false;
  uint32_t printersError = 0;
  std::vector<std::string> printerNames;

  // Returns the first event of that kind, or null; a later event of the same kind is never
  // returned.
  const Event* Find(const char* kind) const {
    for (const Event& e : events)
      if (e.kind == kind) return &e;
    return nullptr;
  }

  // Each event goes to `events`. Events strictly between attach-begin and attach also go to
  // `loadEvents`, and events after an export-begin go to that call until its export-end. The begin
  // and end events stay out of the call's own list, and an export-end with no open call is kept
  // only in `events`.
  void Add(const Event& e) {
    events.push_back(e);
    if (e.kind == "attach-begin") inAttach = true;
    else if (e.kind == "attach") inAttach = false;
    else if (inAttach) loadEvents.push_back(e);
    if (e.kind == "export-begin") {
      calls.push_back(ExportCall());
      calls.back().name = e.Get("name");
    } else if (e.kind == "export-end" && !calls.empty()) {
      calls.back().ended = true;
      calls.back().result = e.Number("result", 0);
    } else if (!calls.empty() && !calls.back().ended) {
      calls.back().events.push_back(e);
    }
  }
};

namespace {

// Calls whose name starts with `prefix`, in the order seen: only begin events when `begins` is
// true, otherwise only the others.
std::vector<const Event*> CallsOf(const std::vector<Event>& events, const char* prefix, bool begins = false) {
  std::vector<const Event*> out;
  for (const Event& e : events)
    if (IsCall(e, prefix) && (e.kind == "begin") == begins) out.push_back(&e);
  return out;
}

// How the child ended, in words: "did not return within 10 s", "crashed
// with exception 0xc0000005 at TRAMOLEU.DLL+0x1010", "ended the process
// with exit code 0".
std::string EndText(const DoctorContext& c) {
  const ChildEnd& end = c.end;
  // The first matching case wins, so a timeout is reported ahead of a crash, and a crash ahead of
  // an exit code.
  if (!end.started) return "could not be started (" + ErrorText(end.startError) + ")";
  if (end.timedOut) return "did not return within " + std::to_string(c.timeout) + " s (the doctor stopped it)";
  if (end.crashed) {
    // With a faulting module the text reads like TRAMOLEU.DLL+0x1010; without one, only the
    // exception code is given.
    std::string where = end.faultModule.empty() ? "" : " at " + FileNameOf(end.faultModule) + "+" + end.faultOffset;
    return "crashed with exception " + end.exceptionCode + where;
  }
  if (end.exited) return "ended the process with exit code " + std::to_string(end.exitCode);
  return "ended before it was done";
}

// Adds only the fields for the way the child ended; a child that neither timed out, exited nor
// crashed adds none.
void AddEndFields(const DoctorContext& c, Step* s) {
  if (c.end.timedOut) s->Number("timeout_seconds", c.timeout);
  if (c.end.exited) s->Number("exit_code", c.end.exitCode);
  if (c.end.crashed) {
    s->String("exception_code", c.end.exceptionCode);
    s->String("fault_module", c.end.faultModule);
    s->String("fault_offset", c.end.faultOffset);
  }
}

// The remedy for a companion that does not come back from its DllMain.
std::string EndRemedy(const DoctorContext& c, const char* who) {
  // Anything that neither timed out nor crashed is taken to have ended the process.
  std::string what = c.end.timedOut  ? "hangs while it loads, and the host with it"
                     : c.end.crashed ? "crashes while it loads, and the host with it"
                                     : "ends the host's process while it loads";
  return std::string(who) + " " + what + ": reinstall the printer driver package, or ask its maker";
}

// The bytes the ANSI form of a UTF-8 path takes: what an ANSI call of the
// system gives for it, unmappable characters as '?'.
std::string AnsiForm(const std::string& utf8) {
  // UTF-8 goes to UTF-16 and then to the ANSI code page with its default replacement, the bytes an
  // A call of the system would have received.
  if (utf8.empty()) return "";
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
  std::wstring wide((size_t)(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], n);
  int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
  std::string out((size_t)(m > 0 ? m : 0), '\0');
  if (m > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), &out[0], m, nullptr, nullptr);
  return out;
}

// An A call that was given the ANSI form of `expected` instead of it.
bool IsAnsiFormOf(const Event& e, const std::string& expected) {
  // True only for an A call whose raw bytes equal the ANSI form while its reported text differs
  // from `expected`. This tells a path lost in ANSI conversion apart from a plainly wrong one.
  return e.Get("ansi") == "1" && e.Get("raw") == AnsiForm(expected) && e.Get("arg") != expected;
}

std::string KeyOf(long long code) {
  // Codes 0 to 15 map to ERMSG_00..ERMSG_15, and any other code, negatives included, to ERMSG_XX:
  // 7 gives ERMSG_07, 42 gives ERMSG_XX.
  if (code < 0 || code > 15) return "ERMSG_XX";
  char key[16];
  snprintf(key, sizeof key, "ERMSG_%02lld", code);
  return key;
}

// ---- the steps: each builds its step from what was seen, and returns
// false when there is nothing to build it from yet.

bool LibraryStep(DoctorContext& c, Step* s) {
  // The verdict passes four gates in order: the child reported a load attempt, the load succeeded,
  // DllMain came back, and DllMain returned TRUE. Only past all four is `attached` set and the
  // export list read.
  s->String("path", c.library);
  std::string version = FileVersion(c.library);
  s->String("version", version);
  // For example "C:\drv\TRAMOLEW.dll, file version unknown" when the file has no version resource.
  std::string what = c.library + ", file version " + (version.empty() ? "unknown" : version);
  const Event* library = c.Find("library");
  if (!library) {
    // Without a library event the step waits for the child's end, then tells a child that never
    // started apart from one that died before loading.
    if (!c.ended) return false;
    if (!c.end.started)
      s->FailWith(c.end.startError, "the doctor cannot start its child process: it " + EndText(c),
                  "run tramole-host.exe from a directory it can be started from");
    else
      s->Fail("cannot load " + c.library + ": the doctor's child process " + EndText(c),
              "reinstall the printer driver package, or give the library with --library PATH");
    AddEndFields(c, s);
    return true;
  }
  if (library->Number("ok") == 0) {
    uint32_t error = (uint32_t)library->Number("error", 0);
    std::vector<std::string> lacks;
    // Each import-missing event names a DLL, or DLL!function when the event gives a function.
    for (const Event& e : c.events)
      if (e.kind == "import-missing")
        lacks.push_back(e.Get("fn").empty() ? e.Get("dll") : e.Get("dll") + "!" + e.Get("fn"));
    s->List("imports_missing", lacks);
    // A library of another architecture is named as such.
    PeImage image;
    uint64_t size = 0;
    uint32_t ignored = 0;
    // A file that cannot be read as PE gives no mismatch text, and the general remedy is used.
    std::string mismatch = ReadPeFile(c.library, &image, &size, &ignored) ? ArchitectureMismatch(image, "TRAMOLEW.dll") : "";
    s->FailWith(error, "cannot load " + c.library + " (" + ErrorText(error) + ")" +
                           (lacks.empty() ? "" : ": lacks " + Joined(lacks)) + (mismatch.empty() ? "" : ": " + mismatch),
                mismatch.empty() ? "reinstall the printer driver package, or give the library with --library PATH"
                                 : mismatch);
    return true;
  }
  const Event* attach = c.Find("attach");
  if (!attach) {
    if (!c.ended) return false;
    s->Fail(what + ": its DllMain " + EndText(c), "this TRAMOLEW.dll cannot start: install the current TRAMOLEW.dll");
    AddEndFields(c, s);
    return true;
  }
  if (attach->Number("ok") == 0) {
    s->FailWith(ERROR_DLL_INIT_FAILED, what + ": its DllMain returned FALSE",
                "this TRAMOLEW.dll refuses to load: install the current TRAMOLEW.dll");
    return true;
  }
  c.attached = true;
  const Event* exports = c.Find("exports");
  std::vector<std::string> missing;
  std::string list = exports ? exports->Get("missing") : "";
  // Splits the comma-separated list: "X,Y" gives X and Y, and an empty or absent list gives none.
  for (size_t from = 0; from < list.size();) {
    size_t to = list.find(',', from);
    if (to == std::string::npos) to = list.size();
    missing.push_back(list.substr(from, to - from));
    from = to + 1;
  }
  s->List("exports_missing", missing);
  s->String("build_id", BuildIdText(VersionInfoOf(c.library)));
  if (missing.empty()) {
    s->detail = what + ", all seven exports present";
  } else {
    s->Fail(what + ", lacks " + Joined(missing),
            "this is not a complete TRAMOLEW.dll: reinstall the printer driver package");
    // Missing exports fail the step but let the messages chain go on to the data file step.
    c.goOn = true;
  }
  return true;
}

// What the data file gives for each code, by the library's own loading
// code run here: the texts the DLL ought to return.
void ReadExpectedTexts(DoctorContext& c, const std::string& path) {
  // Runs once per context, although BuildSteps calls the data file step again after every event.
  if (c.expected.read) return;
  c.expected.read = true;
  OsFile file = OsOpenFileForRead(path.c_str());
  if (file != OS_NO_FILE) {
    uint32_t size = OsGetFileSize(file);
    OsCloseFile(file);
    c.expected.size = size == OS_FAILED_U32 ? -1 : (long long)size;
  }
  // The library's own loader fills ErrMsgTable in this process; the table is freed at the end of
  // this function, after the expected texts are copied out.
  LoadErrorMessages(path.c_str());
  // Each table entry up to and including ERRMSG_FALLBACK that has a null text counts as missing.
  for (int i = 0; i <= ERRMSG_FALLBACK; ++i)
    if (!ErrMsgTable[i].text) c.expected.missing.push_back(ErrMsgTable[i].key);
  // The code pages are read only for a file that could be opened and sized.
  if (c.expected.size >= 0) c.expected.codePages = CodePagesOf(path);
  for (const Event& e : c.events)
    if (e.kind == "message") {
      long long code = e.Number("code", 0);
      // The lookup result is copied into the map's string before FreeErrorMessages runs.
      c.expected.texts[code] = DALVIRE_GetErrorMsg((int32_t)code);
    }
  FreeErrorMessages();
}

bool DataFileStep(DoctorContext& c, Step* s) {
  // Builds nothing until the library step has seen a successful attach.
  if (!c.attached) return false;
  const Event* expect = c.Find("expect-datafile");
  std::string path = expect ? expect->Get("path") : "";
  s->String("path", path);
  std::vector<const Event*> opens = CallsOf(c.loadEvents, "CreateFile");
  s->List("observed", CallTexts(opens));
  // messages-done marks the end of the texts the child asked for. Without it, once the child has
  // ended, the step fails with how it ended.
  if (!c.Find("messages-done")) {
    if (!c.ended) return false;
    s->Fail("the texts could not be read: the DLL " + EndText(c), "install the current TRAMOLEW.dll");
    AddEndFields(c, s);
    return true;
  }
  // The child reports the path the library built through expect-datafile; `built` 0 means the
  // library had no path to open.
  if (!expect || expect->Number("built") == 0) {
    s->Fail("the library builds no data file path: its own path is cut off, cannot be converted, or is too long",
            "install the printer driver in a directory with a shorter path");
    return true;
  }
  ReadExpectedTexts(c, path);
  s->Number("size", c.expected.size);
  // The loaded count is the number of table entries minus the missing ones.
  long long loaded = ERRMSG_FALLBACK + 1 - (long long)c.expected.missing.size();
  s->Number("texts_loaded", loaded);
  s->List("texts_missing", c.expected.missing);
  std::vector<std::string> differ;
  for (const Event& e : c.events) {
    if (e.kind != "message") continue;
    long long code = e.Number("code", 0);
    const std::string& want = c.expected.texts[code];
    // A null reply and a reply with other bytes both count as differences. The texts are compared
    // as ANSI bytes and converted to UTF-8 only for the report.
    if (e.Get("null") == "1")
      differ.push_back(KeyOf(code) + " (code " + std::to_string(code) + "): a null pointer, the data file gives " +
                       Quoted(AnsiToUtf8(want)));
    else if (e.Get("text") != want)
      differ.push_back(KeyOf(code) + " (code " + std::to_string(code) + "): " + Quoted(AnsiToUtf8(e.Get("text"))) +
                       ", the data file gives " + Quoted(AnsiToUtf8(want)));
  }
  s->List("texts_differ", differ);

  std::string what = path + ", " + std::to_string(c.expected.size) + " bytes, " + std::to_string(loaded) +
                     " of 17 texts load";
  // Only the first CreateFile seen during attach is judged. It must exist, name the expected path
  // and succeed before the texts are compared at all.
  const Event* open = opens.empty() ? nullptr : opens[0];
  if (!open) {
    s->Fail("TRAMOLEW.dll opened no data file while it loaded (the one beside it is " + path + ")" +
                (differ.empty() ? "" : ", and returns " + std::to_string(differ.size()) +
                                           " texts the data file does not give"),
            "this TRAMOLEW.dll does not read TRAMOLED.QDF: install the current TRAMOLEW.dll");
  } else if (open->Get("arg") != path) {
    if (IsAnsiFormOf(*open, path))
      s->Fail("TRAMOLEW.dll opened " + open->Get("arg") + " (an ANSI form of its own directory)",
              "this build cannot reach a directory outside the ANSI code page: install the current TRAMOLEW.dll");
    else
      s->Fail("TRAMOLEW.dll opened " + open->Get("arg") + ", not the data file beside it, " + path,
              "install the current TRAMOLEW.dll");
  } else if (open->Number("ok") == 0) {
    uint32_t error = (uint32_t)open->Number("error", 0);
    s->FailWith(error, "no " DATA_FILE_NAME " at " + path + " (" + ErrorText(error) + "): every message text is empty",
                "reinstall the printer driver package: " DATA_FILE_NAME " belongs beside TRAMOLEW.dll");
  } else if (!differ.empty()) {
    s->Fail(what + ", but TRAMOLEW.dll returns " + std::to_string(differ.size()) +
                " texts the data file does not give (first: " + differ[0] + ")",
            "this TRAMOLEW.dll does not return the data file's texts (it has texts of its own, or reads them "
            "wrongly): install the current TRAMOLEW.dll");
  } else if (!c.expected.missing.empty()) {
    s->Fail(what + " (missing: " + Joined(c.expected.missing) + ")",
            "the data file lacks texts: check it with 'qdf check', or reinstall the printer driver package");
  } else {
    s->detail = what + ", and TRAMOLEW.dll returns each of them";
  }
  // Its code page against the system's: texts of another script fail it.
  if (c.expected.size >= 0) AddCodePageFindings(c.expected.codePages, s);
  return true;
}

// The forwarded call the forwarding steps read: the first one made.
const ExportCall* FirstCall(const DoctorContext& c) { return c.calls.empty() ? nullptr : &c.calls[0]; }

// A step whose call the DLL never made: the child ended first, or the DLL
// skipped it.
void NotMade(const DoctorContext& c, const ExportCall* x, const std::string& what, Step* s) {
  // A call that started but had not ended when the child did is blamed on how the child ended;
  // otherwise the DLL is taken to have skipped the action.
  if (x && !x->ended && c.ended) {
    s->Fail("the forwarded call ended before TRAMOLEW.dll " + what + ": it " + EndText(c),
            "install the current TRAMOLEW.dll");
    AddEndFields(c, s);
  } else {
    s->Fail("TRAMOLEW.dll did not " + what, "this TRAMOLEW.dll does not forward the call: install the current TRAMOLEW.dll");
  }
}

bool PrinterStep(DoctorContext& c, Step* s) {
  // An export the DLL lacks is the library step's failure.
  for (const Event& e : c.events)
    if (e.kind == "export-missing" && e.Get("name") == c.first) return false;
  const ExportCall* x = FirstCall(c);
  std::string name = AnsiToUtf8(c.nameAsPassed);
  s->String("name", name);
  if (!c.attached) {
    // Nothing to watch: the doctor's own query still says whether the
    // printer is there at all, and says whose query it was.
    if (!c.ended) return false;
    s->String("call", "OpenPrinterA (the doctor's own; TRAMOLEW.dll could not be watched)");
    if (c.ownOpen)
      s->detail = "the spooler opens " + Quoted(name) + " (the doctor's own query; TRAMOLEW.dll could not be watched)";
    else
      s->FailWith(c.ownOpenError, "the spooler cannot open the printer " + Quoted(name) + " (" +
                                      ErrorText(c.ownOpenError) +
                                      ") (the doctor's own query; TRAMOLEW.dll could not be watched)",
                  "check the printer name (as in Devices and Printers), or add the printer");
    return true;
  }
  if (!x) {
    if (!c.ended) return false;
    s->Fail("the forwarded call was never made: the DLL " + EndText(c), "install the current TRAMOLEW.dll");
    AddEndFields(c, s);
    return true;
  }
  std::vector<const Event*> opens = CallsOf(x->events, "OpenPrinter");
  s->List("observed", CallTexts(opens));
  if (opens.empty()) {
    NotMade(c, x, "ask the spooler for the printer " + Quoted(name), s);
    return true;
  }
  const Event& open = *opens[0];
  s->String("call", open.Get("fn"));
  // An A call is compared by its raw bytes with the name as the library cuts it; a W call by its
  // text with that name's UTF-8 form.
  bool same = open.Get("ansi") == "1" ? open.Get("raw") == c.nameAsPassed : open.Get("arg") == name;
  if (!same) {
    s->Fail("TRAMOLEW.dll passed " + Quoted(open.Get("arg")) + " to " + open.Get("fn") + ", not the name as given, " +
                Quoted(name),
            "install the current TRAMOLEW.dll");
    return true;
  }
  if (open.Number("ok") == 0) {
    uint32_t error = (uint32_t)open.Number("error", 0);
    s->FailWith(error, "the spooler cannot open the printer " + Quoted(name) + " (" + ErrorText(error) + ")",
                "check the printer name (as in Devices and Printers), or add the printer");
    return true;
  }
  s->detail = "the spooler opens " + Quoted(name);
  // The name as passed is shorter only when CopyPrinterName cut it, so the detail says that the
  // cut name was the one opened.
  if (c.nameAsPassed.size() < c.printer.size())
    s->detail += " (the first 259 bytes of the name given, as the library passes it)";
  return true;
}

// On 1801, the printers that exist nearest to the name given.
bool PrinterStepNearest(DoctorContext& c, Step* s) {
  if (!PrinterStep(c, s)) return false;
  // Only a failure with ERROR_INVALID_PRINTER_NAME looks for nearby names; any other result stays
  // as PrinterStep built it.
  if (s->ok || !s->hasError || s->error != ERROR_INVALID_PRINTER_NAME) return true;
  // The spooler's printer list is read once per run and kept, because this step is rebuilt after
  // every event.
  if (!c.printersListed) {
    c.printersListed = true;
    c.printersOk = ListPrinters(&c.printerNames, &c.printersError);
  }
  if (c.printersOk) s->List("nearest_printers", NearestNames(AnsiToUtf8(c.printer), c.printerNames, kNearestPrinters));
  return true;
}

bool DriverStep(DoctorContext& c, Step* s) {
  const ExportCall* x = FirstCall(c);
  std::vector<const Event*> queries = CallsOf(x->events, "GetPrinterDriver");
  s->List("observed", CallTexts(queries));
  if (queries.empty()) {
    NotMade(c, x, "ask the spooler for the printer's driver", s);
    return true;
  }
  const Event* info = nullptr;
  // The last successful level 2 query that carried a driver path wins.
  for (const Event* q : queries)
    if (q->Number("ok") == 1 && q->Number("level") == 2 && !q->Get("has_driver_path").empty()) info = q;
  if (!info) {
    const Event& first = *queries[0];
    // If the first query's size hint is smaller than the structure, or only one query was made,
    // the spooler had no driver information. Otherwise a later query with a large enough buffer
    // still failed, and that query's error is reported.
    if (first.Number("needed") < (long long)sizeof(DRIVER_INFO_2W) || queries.size() < 2) {
      uint32_t error = (uint32_t)first.Number("error", 0);
      s->FailWith(error, "the spooler gives no driver information for the printer (" + ErrorText(error) + ")",
                  "reinstall the printer driver: the printer names a driver the spooler does not have");
    } else {
      uint32_t error = (uint32_t)queries.back()->Number("error", 0);
      s->FailWith(error, "the spooler's driver query fails, or its driver path is no valid text (" +
                             ErrorText(error) + ")",
                  "reinstall the printer driver");
    }
    return true;
  }
  std::string driverPath = info->Get("driver_path");
  std::string name = info->Get("driver_name");
  s->String("driver_name", name);
  s->String("environment", info->Get("environment"));
  s->String("driver_path", driverPath);
  s->String("config_file", info->Get("config_file"));
  s->String("call", info->Get("fn"));
  if (driverPath.empty()) {
    s->Fail("driver " + Quoted(name) + ": no driver path", "reinstall the printer driver: its registration names no driver file");
    return true;
  }
  s->detail = "driver " + Quoted(name) + " (" + info->Get("environment") + "), " + driverPath;
  // When the doctor's own query gave another spelling of the path, both spellings are shown.
  if (c.driverKnown && driverPath != c.driverPath) s->detail += " (the spooler's own form: " + c.driverPath + ")";
  return true;
}

bool CompanionPathStep(DoctorContext& c, Step* s) {
  const ExportCall* x = FirstCall(c);
  std::string driverPath = c.driverPath;
  // Without the doctor's own answer, the path comes from the last successful driver query the
  // child observed in the DLL's call.
  if (!c.driverKnown) {
    for (const Event* q : CallsOf(x->events, "GetPrinterDriver"))
      if (q->Number("ok") == 1) driverPath = q->Get("driver_path");
  }
  char path[OS_PATH_BYTES];
  PathVerdict result = BuildCompanionPath(driverPath.c_str(), path);
  // Indexed by the PathVerdict result, so this order has to stay in step with that enum's values.
  const char* rules[] = {"built", "no driver path", "too long", "not rooted"};
  s->String("rule", rules[result]);
  s->String("path", SeamText(path));
  std::vector<const Event*> loads = CallsOf(x->events, "LoadLibrary", true);
  s->String("tried", loads.empty() ? "" : loads[0]->Get("arg"));
  std::string driver = driverPath;
  // Any load when the library's own rule refuses the path is a failure, reported before the reason
  // for the refusal.
  if (result != PATH_BUILT && !loads.empty()) {
    s->Fail("TRAMOLEW.dll loaded " + loads[0]->Get("arg") + ", although the driver path gives no companion path (" +
                rules[result] + ")",
            "install the current TRAMOLEW.dll");
    return true;
  }
  switch (result) {
    case PATH_BUILT:
      break;
    case PATH_NO_PATH:
      s->Fail("refused (no driver path): the driver path is empty", "reinstall the printer driver");
      return true;
    case PATH_TOO_LONG: {
      // Measured as the library measures: UTF-16 units of drive and directory.
      PathParts n = {0, 0, 0};
      // A path that cannot be split reports a directory length of 0.
      size_t units = SplitPath(driverPath.c_str(), driverPath.size() + 1, &n)
                         ? PathUnits(driverPath.c_str(), n.drive + n.dir)
                         : 0;
      s->Number("directory_length", (long long)units);
      s->Fail("refused (too long): the companion beside " + driver + " would not fit 259 characters (drive and directory: " +
                  std::to_string(units) + ")",
              "install the printer driver in a directory with a shorter path");
      return true;
    }
    case PATH_NOT_ROOTED:
      s->Fail("refused (not rooted): the directory of " + driver +
                  " does not start at a separator, so the loader would search for the companion",
              "reinstall the printer driver with a full driver path");
      return true;
  }
  // Only a built path reaches here; the companion file step reads the file at this path.
  c.companionPath = path;
  if (loads.empty()) {
    NotMade(c, x, "try to load the companion " + c.companionPath, s);
    return true;
  }
  const Event& tried = *loads[0];
  if (tried.Get("arg") != c.companionPath) {
    if (IsAnsiFormOf(tried, c.companionPath))
      s->Fail("TRAMOLEW.dll tried " + tried.Get("arg") + " (an ANSI form of the driver directory)",
              "this build cannot reach a driver directory outside the ANSI code page: install the current TRAMOLEW.dll");
    else
      s->Fail("TRAMOLEW.dll tried " + tried.Get("arg") + ", not the companion beside the driver, " + c.companionPath,
              "install the current TRAMOLEW.dll");
    return true;
  }
  s->detail = c.companionPath;
  return true;
}

bool CompanionFileStepOf(DoctorContext& c, Step* s) {
  // The file is read again only when the path differs from the cached one; otherwise the cached
  // step is copied out.
  if (!c.companion.read || c.companion.path != c.companionPath) {
    c.companion = CompanionCache();
    c.companion.read = true;
    c.companion.path = c.companionPath;
    c.companion.step = CompanionFileStep(c.companionPath, &c.companion.file);
  }
  *s = c.companion.step;
  // A file that is there but no x64 DLL is still given to the loader, as
  // the library would: its error is the one the library meets.
  c.goOn = c.companion.file.present;
  return true;
}

bool CompanionLoadStep(DoctorContext& c, Step* s) {
  const ExportCall* x = FirstCall(c);
  // Without a LoadLibrary begin event this step is left out, and the forwarding chain stops here
  // for this round.
  std::vector<const Event*> begins = CallsOf(x->events, "LoadLibrary", true);
  if (begins.empty()) return false;
  std::string path = begins[0]->Get("arg");
  const Event* done = nullptr;
  const Event* fault = nullptr;
  bool after = false;
  // Scans the events after the first load begin. The first finished LoadLibrary call is the load's
  // end, and the last exception seen before it is the fault.
  for (const Event& e : x->events) {
    if (&e == begins[0]) after = true;
    else if (after && e.kind == "exception" && !done) fault = &e;
    else if (after && IsCall(e, "LoadLibrary") && e.kind == "call" && !done) done = &e;
  }
  std::vector<const Event*> seen = {begins[0]};
  if (done) seen.push_back(done);
  s->List("observed", CallTexts(seen));
  if (!done) {
    // While the child still runs, a load in progress gives a passing step with a progress detail;
    // Final holds it back until the load returns.
    if (!c.ended) {
      s->detail = "loading " + path;
      return true;
    }
    s->Fail("cannot load " + path + ": its DllMain " + EndText(c), EndRemedy(c, "the companion"));
    AddEndFields(c, s);
    return true;
  }
  if (done->Number("ok") == 1) {
    s->detail = "loaded " + path;
    return true;
  }
  uint32_t error = (uint32_t)done->Number("error", 0);
  std::string failed = "cannot load " + path + " (" + ErrorText(error) + ")";
  if (fault) {
    std::string module = FileNameOf(fault->Get("module"));
    s->String("exception_code", fault->Get("code"));
    s->String("fault_module", fault->Get("module"));
    s->String("fault_offset", fault->Get("offset"));
    s->FailWith(error, failed + ": its DllMain raised exception " + fault->Get("code") + " at " +
                           (module.empty() ? fault->Get("address") : module + "+" + fault->Get("offset")),
                "the companion crashes while it loads: reinstall the printer driver package, or ask its maker");
    return true;
  }
  const CompanionFile& file = c.companion.file;
  // When the module is not found but the companion could be read, its imports are walked, at most
  // once, to name the DLL that is missing.
  if (error == ERROR_MOD_NOT_FOUND && file.present) {
    if (!c.companion.missingRead) {
      std::vector<std::string> visited;
      MissingImports(file.image.imports, "", 0, &visited, &c.companion.missing);
      c.companion.missingRead = true;
    }
    const std::vector<std::string>& missing = c.companion.missing;
    s->List("missing_dlls", missing);
    if (!missing.empty()) {
      std::vector<std::string> notFound;
      for (const std::string& m : missing) notFound.push_back(m + " not found");
      // The remedy names the first missing DLL without its "needed by" suffix.
      std::string first = missing[0].substr(0, missing[0].find(" (needed by "));
      s->FailWith(error, failed + ": " + Joined(notFound),
                  "install the missing \"" + first + "\" (the companion needs it), or reinstall the printer driver package");
      return true;
    }
    // A walk that stopped early proves nothing about the rest.
    if (!file.image.importsRead) {
      s->FailWith(error, failed + ": imports not fully read: " + file.image.importsProblem,
                  "reinstall the printer driver package: its companion's import table is damaged");
      return true;
    }
    s->FailWith(error, failed + ": every DLL it imports is found", "reinstall the printer driver package");
    return true;
  }
  if (error == ERROR_DLL_INIT_FAILED) {
    s->FailWith(error, failed + ": its DllMain returned FALSE",
                "the companion's DllMain returned FALSE, so it refuses to load: reinstall the printer driver package, or ask its maker");
    return true;
  }
  s->FailWith(error, failed, "reinstall the printer driver package");
  return true;
}

bool EntryPointsStep(DoctorContext& c, Step* s) {
  // Waits for the child's end, since the step judges every export call the child made.
  if (!c.ended) return false;
  std::vector<std::string> present, missing, probed, findings;
  for (const ExportCall& x : c.calls) {
    const Event* lookup = nullptr;
    const Event* probe = nullptr;
    bool loaded = false, released = false;
    for (const Event& e : x.events) {
      // Only lookups in the companion count; a lookup of any name other than the export being
      // forwarded is a finding of its own.
      if (IsCall(e, "GetProcAddress") && e.Get("companion") == "1") {
        if (e.Get("arg") == x.name && !lookup) lookup = &e;
        else if (e.Get("arg") != x.name) findings.push_back("for " + x.name + " TRAMOLEW.dll looked up " + e.Get("arg"));
      }
      if (e.kind == "probe" && !probe) probe = &e;
      if (IsCall(e, "LoadLibrary") && e.kind == "call" && e.Number("ok") == 1) loaded = true;
      if (IsCall(e, "FreeLibrary") && e.Get("companion") == "1") released = true;
    }
    // A call that never came back is a finding, and the other checks for it are skipped.
    if (!x.ended) {
      findings.push_back(x.name + ": the call did not come back: it " + EndText(c));
      AddEndFields(c, s);
      continue;
    }
    if (loaded && !released) findings.push_back(x.name + ": TRAMOLEW.dll did not release the companion");
    // A found entry point must have been called with the host's pointer and value, and its result
    // must have been passed back; the first check that fails becomes the finding. The value is
    // parsed from the probe event as hex.
    if (lookup && lookup->Number("ok") == 1) {
      present.push_back(x.name);
      if (!probe)
        findings.push_back(x.name + ": TRAMOLEW.dll found the entry point but did not call it");
      else if (probe->Get("same_pointer") != "1")
        findings.push_back(x.name + ": TRAMOLEW.dll passed another printer name pointer than the host's");
      else if ((uint64_t)_strtoui64(probe->Get("value").c_str(), nullptr, 16) != kProbeValue)
        findings.push_back(x.name + ": the value reached the entry point as " + probe->Get("value") + ", not " +
                           HexText(kProbeValue, 16));
      else if (x.result != kProbeResult)
        findings.push_back(x.name + ": TRAMOLEW.dll returned " + std::to_string(x.result) +
                           ", not the entry point's result " + std::to_string(kProbeResult));
      else
        probed.push_back(x.name);
    } else {
      missing.push_back(x.name);
      if (!lookup && loaded) findings.push_back(x.name + ": TRAMOLEW.dll did not look the entry point up");
      // With no entry point called, the export must return FORWARD_NOT_CALLED, which the message
      // calls 99.
      if (x.result != FORWARD_NOT_CALLED)
        findings.push_back(x.name + ": TRAMOLEW.dll returned " + std::to_string(x.result) +
                           " although it called no entry point, not 99");
    }
  }
  s->List("present", present);
  s->List("missing", missing);
  s->List("probed", probed);
  s->List("findings", findings);
  // With one export asked about, its presence decides the step; with none, any export missing from
  // the companion fails it.
  const char* entry = c.entry.empty() ? nullptr : c.entry.c_str();
  if (!findings.empty()) {
    s->Fail(findings[0] + (findings.size() > 1 ? " (and " + std::to_string(findings.size() - 1) + " more)" : ""),
            "TRAMOLEW.dll does not forward the call as it should: install the current TRAMOLEW.dll");
    if (entry) {
      s->String("export", entry);
      s->Bool("export_present", std::find(present.begin(), present.end(), c.entry) != present.end());
    }
    return true;
  }
  if (entry) {
    s->String("export", entry);
    bool has = std::find(present.begin(), present.end(), c.entry) != present.end();
    s->Bool("export_present", has);
    if (has)
      s->detail = std::string(entry) + " present (" + std::to_string(present.size()) +
                  " of 5 entry points), and the probe in its place got the host's printer name and value";
    else
      s->Fail(std::string("the companion lacks ") + entry,
              std::string("the companion lacks ") + entry +
                  ", so that operation returns 99: install a driver package whose companion provides it");
    return true;
  }
  if (missing.empty())
    s->detail = "all five entry points present, and the probe in their place got the host's printer name and value";
  else
    s->Fail("the companion lacks " + Joined(missing),
            "the companion lacks " + Joined(missing) +
                ", so those operations return 99: install a driver package whose companion provides them");
  return true;
}

typedef bool (*StepRun)(DoctorContext&, Step*);

// The functions of kStepTable, in its order.
const StepRun kStepRuns[8] = {LibraryStep,       DataFileStep,         PrinterStepNearest, DriverStep,
                              CompanionPathStep, CompanionFileStepOf,  CompanionLoadStep, EntryPointsStep};

// Whether step `index` can change no more: the child has gone past it.
bool Final(const DoctorContext& c, size_t index) {
  // Once the child has ended, no step changes. Before that, the two message steps are final at
  // messages-done; the printer through companion-file steps once the first call has ended or begun
  // loading the companion; the load step once the load has returned; and the entry points step
  // only at the end.
  if (c.ended) return true;
  const ExportCall* x = FirstCall(c);
  switch (index) {
    case 0:
    case 1: return c.Find("messages-done") != nullptr;
    case 2:
    case 3:
    case 4:
    case 5: return x && (x->ended || !CallsOf(x->events, "LoadLibrary", true).empty());
    case 6: return x && (x->ended || !CallsOf(x->events, "LoadLibrary").empty());
    default: return false;
  }
}

bool IsForwarding(size_t index) { return strcmp(kStepTable[index].chain, kChainForwarding) == 0; }

// The steps from what was seen so far, each chain stopping at its first
// failure (unless the step lets it go on); with the index of each in the
// table.
std::vector<Step> BuildSteps(DoctorContext& c, std::vector<size_t>* indexes) {
  std::vector<Step> steps;
  c.attached = false;
  c.companionPath.clear();
  bool messagesOn = true, forwardingOn = true;
  for (size_t i = 0; i < 8; ++i) {
    // Each step belongs to the chain kStepTable gives it, and each chain stops at its first
    // failing step unless that step sets goOn.
    bool& on = IsForwarding(i) ? forwardingOn : messagesOn;
    // The forwarding chain is watched only in a DLL that was loaded and
    // started; without one, only the printer is looked at, by the doctor.
    if (IsForwarding(i) && IsForwarding(i - 1) && !c.attached) on = false;
    if (!on) continue;
    Step s;
    s.name = kStepTable[i].name;
    c.goOn = false;
    // A step function that returns false has nothing to build from yet; its chain stops there for
    // this round, without a step.
    if (!kStepRuns[i](c, &s)) {
      on = false;
      continue;
    }
    // A passing step, or a failing one that set goOn, keeps its chain running.
    on = s.ok || c.goOn;
    steps.push_back(s);
    indexes->push_back(i);
  }
  return steps;
}

std::string ChainVerdict(const std::vector<Step>& steps, const std::vector<size_t>& indexes, int failed,
                         const char* chain) {
  // `failed` indexes `steps`. Later failures are added only when they belong to the same chain,
  // judged by each step's table index.
  const Step& first = steps[(size_t)failed];
  std::string verdict = first.name + " failed: " + first.remedy;
  std::vector<std::string> others;
  for (size_t i = (size_t)failed + 1; i < steps.size(); ++i)
    if (!steps[i].ok && strcmp(kStepTable[indexes[i]].chain, chain) == 0) others.push_back(steps[i].name);
  if (!others.empty()) verdict += " (also failed: " + Joined(others) + ")";
  return verdict;
}

}  // namespace

// Its order matches kStepRuns and Final's cases; each entry's chain decides which verdict its
// failure feeds.
const StepInfo kStepTable[8] = {
    {kStepLibrary, kChainMessages, "the TRAMOLEW.dll used, its version, build id and exports; loaded and watched"},
    {kStepDataFile, kChainMessages,
     "TRAMOLED.QDF beside it: the file the DLL opens, the texts that load, whether the DLL returns them, "
     "and its code page against the system's"},
    {kStepPrinter, kChainForwarding, "the spooler opens the printer by the name the DLL passes (on 1801: the printers nearest to it)"},
    {kStepDriver, kChainForwarding, "the printer's driver and its driver path, as the DLL asks for them"},
    {kStepCompanionPath, kChainForwarding, "the TRAMOLEU.DLL path the DLL loads, against the one its driver path gives"},
    {kStepCompanionFile, kChainForwarding, "the file: size, machine (x64, ARM64, ARM64EC, ARM64X, x86, ...) against this process, DLL"},
    {kStepCompanionLoad, kChainForwarding,
     "the loader loads it; DLLs it lacks; a DllMain that fails, hangs, exits or crashes"},
    {kStepEntryPoints, kChainForwarding,
     "the entry points (or EXPORT) the DLL finds; a probe in their place gets the printer and value"},
};

static Field MakeField(Field::Kind kind, const std::string& key) {
  Field f;
  f.kind = kind;
  f.key = key;
  return f;
}

void Step::String(const std::string& key, const std::string& value) {
  fields.push_back(MakeField(Field::kString, key));
  fields.back().text = value;
}

void Step::Number(const std::string& key, long long value) {
  fields.push_back(MakeField(Field::kNumber, key));
  fields.back().text = std::to_string(value);
}

void Step::Bool(const std::string& key, bool value) {
  fields.push_back(MakeField(Field::kBool, key));
  fields.back().flag = value;
}

void Step::List(const std::string& key, const std::vector<std::string>& values) {
  fields.push_back(MakeField(Field::kList, key));
  fields.back().items = values;
}

// A plain failure leaves hasError false; FailWith also records the system error code.
void Step::Fail(const std::string& why, const std::string& whatToDo) {
  ok = false;
  detail = why;
  remedy = whatToDo;
}

void Step::FailWith(uint32_t code, const std::string& why, const std::string& whatToDo) {
  Fail(why, whatToDo);
  hasError = true;
  error = code;
}

std::string ErrorText(uint32_t error) {
  wchar_t* text = nullptr;
  // FormatMessageW allocates the text itself; it is released with LocalFree below whenever a
  // pointer came back.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = "error " + std::to_string(error);
  if (length && text) {
    std::string detail = Widen8(std::wstring(text, length));
    // Trailing newlines, spaces and a final full stop are trimmed so that the text reads well
    // inside parentheses: "error 2: " followed by the system's own wording.
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' || detail.back() == ' ' ||
                               detail.back() == '.'))
      detail.pop_back();
    message += ": " + detail;
  }
  if (text) LocalFree(text);
  return message;
}

std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) return "";
  // ANSI to UTF-16 to UTF-8; a string that fails to convert comes back empty.
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), nullptr, 0);
  std::wstring wide((size_t)(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), &wide[0], n);
  return Widen8(wide);
}


Report RunDoctor(const std::string& libraryPath, const char* printer, const char* entry, unsigned timeoutSeconds,
                 const std::function<void(const Step&)>& onStep) {
  DoctorContext c;
  c.library = libraryPath;
  c.printer = printer;
  c.entry = entry ? entry : "";
  c.timeout = timeoutSeconds;

  // The library's rules, run here on the spooler's own answers: what the
  // DLL ought to pass and build.
  char name[PRINTER_NAME_CHARS + 1];
  // The name is cut as the library cuts it, so the doctor opens exactly the name the DLL should
  // pass.
  CopyPrinterName(printer, name);
  c.nameAsPassed = name;
  OsPrinter handle = 0;
  // The doctor opens the printer itself. Its result stands in for the printer step when the DLL
  // cannot be watched, and the driver path it gets is the spooler's own form, which the driver
  // step compares with what it observed.
  c.ownOpen = OsOpenPrinter(name, &handle) != 0;
  // Read right after the failed open, before any other call can overwrite the error.
  c.ownOpenError = c.ownOpen ? 0 : GetLastError();
  if (c.ownOpen) {
    OsDriverInfo2* info = GetDriverInfo(handle);
    if (info) {
      c.driverKnown = true;
      c.driverPath = SeamText(info->pDriverPath);
      OsGlobalFreeLocked(info);
    }
    OsClosePrinter(handle);
  }

  // The export asked about first, so that the forwarding steps read its
  // call; then the others, for the entry-points step.
  std::vector<std::string> entries;
  // The export asked about goes first and is skipped among the others, so each of the five setting
  // exports appears once.
  if (entry) entries.push_back(entry);
  for (const char* e : kSettingExports)
    if (!entry || strcmp(e, entry) != 0) entries.push_back(e);
  c.first = entries[0];

  size_t shown = 0;
  // Rebuilds every step from scratch and passes on, in order, only those Final says can no longer
  // change; `shown` keeps steps already passed on from being shown again.
  auto show = [&]() {
    std::vector<size_t> indexes;
    std::vector<Step> steps = BuildSteps(c, &indexes);
    while (shown < steps.size() && Final(c, indexes[shown])) {
      if (onStep) onStep(steps[shown]);
      ++shown;
    }
  };
  std::string requested = c.entry;
  // Each event from the child is added to the context and may release more steps to onStep before
  // the next event arrives.
  c.end = RunObserved(libraryPath, kChildDoctor, &c.printer, entries, kProbeValue, timeoutSeconds,
                      [&](const Event& e) {
                        c.Add(e);
                        show();
                      });
  c.ended = true;
  // With `ended` set, Final holds for every step, so all the remaining steps are shown.
  show();

  Report report;
  report.printer = AnsiToUtf8(printer);
  report.entry = requested;
  std::vector<size_t> indexes;
  // The report's steps are built once more from the final state, apart from those streamed.
  report.steps = BuildSteps(c, &indexes);
  for (size_t i = 0; i < report.steps.size(); ++i) {
    if (report.steps[i].ok) continue;
    bool forwarding = IsForwarding(indexes[i]);
    if (forwarding && report.failed < 0) report.failed = (int)i;
    if (!forwarding && report.failedMessages < 0) report.failedMessages = (int)i;
  }
  // Whether any forwarding step was built. When none was, or the library never attached, and the
  // first step failed (failedMessages 0), that failure becomes the overall verdict, drawn from the
  // messages chain.
  bool forwardingRan = false;
  for (size_t i : indexes) forwardingRan = forwardingRan || IsForwarding(i);
  // A DLL that cannot be loaded, or lacks the export, is the reason for
  // the forwarding chain too.
  if ((!forwardingRan || !c.attached) && report.failedMessages == 0) {
    report.failed = 0;
    forwardingRan = false;
  }

  if (report.failed < 0)
    report.verdict = report.entry.empty()
                         ? "every step passed: the library finds the companion and all five entry points"
                         : "every step passed: the library can call the companion's " + report.entry;
  else
    report.verdict = ChainVerdict(report.steps, indexes, report.failed,
                                  forwardingRan ? kChainForwarding : kChainMessages);
  // A printer step that failed on an unknown name gets the nearest printers, or the reason none
  // could be listed, appended to the verdict.
  for (const Step& step : report.steps) {
    if (step.name != kStepPrinter || step.ok || !step.hasError || step.error != ERROR_INVALID_PRINTER_NAME) continue;
    std::string list;
    for (const Field& f : step.fields)
      if (f.key == "nearest_printers")
        for (const std::string& n : f.items) list += (list.empty() ? "\"" : ", \"") + n + "\"";
    if (!c.printersOk) report.verdict += "; the spooler lists no printers (" + ErrorText(c.printersError) + ")";
    else if (list.empty()) report.verdict += "; the spooler lists no printers at all";
    else report.verdict += "; the printers nearest to that name: " + list;
  }
  if (report.failedMessages < 0)
    report.messagesVerdict = "every step passed: TRAMOLEW.dll returns the texts of the data file beside it";
  else
    report.messagesVerdict = ChainVerdict(report.steps, indexes, report.failedMessages, kChainMessages);

  // Every call, and a load that never came back, with what it was given.
  std::string during = "load";
  // The last begin not yet followed by a finished call. Any finished call clears it, so at the end
  // only a call that never returned remains.
  const Event* pending = nullptr;
  for (const Event& e : c.events) {
    // Calls are attributed to the load, to an export by the name in its export-begin, or to the
    // messages after messages-done.
    if (e.kind == "export-begin") during = e.Get("name");
    if (e.kind == "messages-done") during = "messages";
    if (e.kind == "begin") pending = &e;
    if (e.kind != "call") continue;
    pending = nullptr;
    ObservedCall o;
    o.during = during;
    o.call = e.Get("fn");
    o.arg = e.Get("arg");
    o.result = e.Get("result");
    o.error = e.Number("error", 0);
    report.observed.push_back(o);
  }
  if (pending) {
    ObservedCall o;
    o.during = during;
    o.call = pending->Get("fn");
    o.arg = pending->Get("arg");
    o.result = "did not return: " + EndText(c);
    // -1 marks a call that never returned and so has no error of its own.
    o.error = -1;
    report.observed.push_back(o);
  }
  return report;
}

Report DoctorStreamed(const std::string& libraryPath, const char* printer, const char* entry, unsigned timeoutSeconds,
                      bool json, FILE* out) {
  // The head is printed and flushed before the child starts, so a reader sees output even if the
  // run then waits for its timeout.
  Report head;
  head.printer = AnsiToUtf8(printer);
  head.entry = entry ? entry : "";
  PrintReportHead(head, json, out);
  fflush(out);
  bool first = true;
  Report report = RunDoctor(libraryPath, printer, entry, timeoutSeconds, [&](const Step& step) {
    // Each step is printed as soon as it becomes final; `first` is true only for the first one
    // printed.
    PrintReportStep(step, json, first, out);
    first = false;
    fflush(out);
  });
  PrintReportTail(report, json, out);
  fflush(out);
  return report;
}

// Exit codes: 2 for a library that did not load or lacks the export, 4 for a DllMain or call that
// did not return, 3 for a result of 99, and 0 otherwise.
int CallObserved(const std::string& libraryPath, const char* entry, const char* printer, uint64_t value,
                 unsigned timeoutSeconds, FILE* out) {
  DoctorContext c;
  c.library = libraryPath;
  c.printer = printer;
  c.timeout = timeoutSeconds;
  std::string bytes = printer;
  c.first = entry;
  // Only the one export is called, with the caller's value rather than the probe value.
  c.end = RunObserved(libraryPath, kChildCall, &bytes, {entry}, value, timeoutSeconds,
                      [&](const Event& e) { c.Add(e); });
  c.ended = true;
  const Event* library = c.Find("library");
  if (!library || library->Number("ok") == 0) {
    uint32_t error = library ? (uint32_t)library->Number("error", 0) : 0;
    fprintf(stderr, "tramole-host: cannot load %s (%s)\n", TextSafe(libraryPath).c_str(),
            library ? ErrorText(error).c_str() : ("the child process " + EndText(c)).c_str());
    return 2;
  }
  if (!c.Find("attach")) {
    fprintf(stderr, "tramole-host: %s: its DllMain %s\n", TextSafe(libraryPath).c_str(), TextSafe(EndText(c)).c_str());
    return 4;
  }
  if (c.Find("export-missing")) {
    fprintf(stderr, "tramole-host: %s has no export %s\n", TextSafe(libraryPath).c_str(), entry);
    return 2;
  }
  const ExportCall* x = FirstCall(c);
  fprintf(out, "%s(", entry);
  fprintf(out, "\"%s\"", TextSafe(AnsiToUtf8(printer)).c_str());
  fprintf(out, ", 0x%016llx) ", (unsigned long long)value);
  // The last entry-begin/entry-end pair and the last LoadLibrary begin/call pair decide where the
  // call stopped; an entry point still open wins over a load.
  if (!x || !x->ended) {
    // Where it stopped: in the companion's entry point, in its DllMain, or
    // in TRAMOLEW.dll itself.
    std::string where = " inside TRAMOLEW.dll";
    bool inEntry = false, inLoad = false;
    if (x)
      for (const Event& e : x->events) {
        if (e.kind == "entry-begin") inEntry = true;
        if (e.kind == "entry-end") inEntry = false;
        if (e.kind == "begin" && IsCall(e, "LoadLibrary")) inLoad = true;
        if (e.kind == "call" && IsCall(e, "LoadLibrary")) inLoad = false;
      }
    if (inEntry) where = " in the companion's entry point " + std::string(entry);
    else if (inLoad) where = " while the companion TRAMOLEU.DLL loaded (its DllMain)";
    fprintf(out, "did not return: it %s,%s\n", TextSafe(EndText(c)).c_str(), where.c_str());
    if (c.end.crashed && !c.end.faultModule.empty())
      fprintf(out, "faulting module: %s, offset %s, exception %s\n", TextSafe(c.end.faultModule).c_str(),
              c.end.faultOffset.c_str(), c.end.exceptionCode.c_str());
    fprintf(out, "the host would have %s with it: reinstall the printer driver package, or ask its maker\n",
            c.end.timedOut ? "hung" : c.end.crashed ? "crashed" : "ended");
    return 4;
  }
  fprintf(out, "returned %lld\n", x->result);
  bool entryRan = false;
  long long entryResult = 0;
  for (const Event& e : x->events)
    if (e.kind == "entry-end") {
      entryRan = true;
      entryResult = e.Number("result", 0);
    }
  // A 99 is either the companion's own result, when its entry point ran and returned 99, or the
  // library's sign that no entry point was called. In the second case the whole doctor is run to
  // say why.
  if (x->result == FORWARD_NOT_CALLED) {
    if (entryRan && entryResult == FORWARD_NOT_CALLED) {
      fprintf(out,
              "99: the companion's own result: its entry point %s was called and returned 99;\n"
              "the 99 is the companion's own result of %s: ask the maker of the printer driver what it means\n",
              entry, entry);
      return 3;
    }
    fprintf(out,
            "99: no companion entry point could be called. The doctor's steps for this printer say which:\n");
    // This starts a second observed child for the full doctor run, with the same timeout.
    PrintFailedStep(RunDoctor(libraryPath, printer, entry, timeoutSeconds), kStepPrinter, out);
    return 3;
  }
  if (!entryRan)
    fprintf(out, "warning: TRAMOLEW.dll returned %lld although no companion entry point was called\n", x->result);
  else
    fprintf(out, "the result comes from the companion TRAMOLEU.DLL of the printer's driver\n");
  return 0;
}
}  // namespace host

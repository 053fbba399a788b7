/*
 * Writes the support bundle, one JSON object holding the tool, the library and the data file
 * (size, SHA-256, version, build id, machine), the system facts, every printer the spooler lists
 * with its doctor report, and the warnings gathered on the way. The head is built in memory with
 * Object and its closing brace dropped, so the printers array can be streamed after it. Each
 * doctor report is printed straight into the file by PrintReportJson, between the printer's own
 * members and its closing brace. Every step appends to one warnings vector, which is written last
 * and echoed to stdout.
 */
#include "tools/host/support_report.h"

#include <windows.h>

#include <stdio.h>

#include <vector>

#include "tools/host/codepages.h"
#include "tools/host/doctor.h"
#include "tools/host/system_facts.h"
#include "tools/host/qdf_findings.h"
#include "tramolew.h"

namespace host {

namespace {

// Builds the JSON object member by member.
class Object {
 public:
  // Appends one member; `json` must already be JSON text. The first member opens the brace and
  // Done closes it, so Str("a", "x").Num("b", 2).Done() gives {"a": "x", "b": 2}, and an object
  // with no members gives {}.
  Object& Raw(const char* key, const std::string& json) {
    text_ += (text_.empty() ? "{" : ", ") + JsonText(key) + ": " + json;
    return *this;
  }
  Object& Str(const char* key, const std::string& value) { return Raw(key, JsonText(value)); }
  Object& Num(const char* key, unsigned long long value) { return Raw(key, std::to_string(value)); }
  Object& Null(const char* key) { return Raw(key, "null"); }
  std::string Done() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

// With `quote` each item is escaped as a JSON string; without it each item must already be JSON
// text, such as an object.
std::string Array(const std::vector<std::string>& items, bool quote) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + (quote ? JsonText(items[i]) : items[i]);
  return out + "]";
}

// Path, size, SHA-256, version and build id, machine of a PE file.
std::string FileObject(const std::string& path, bool pe, std::vector<std::string>* warnings, const char* what) {
  // When the file cannot be read, size and sha256 are null and an error member is added. A warning
  // names `what`, and no version or machine members follow.
  Object o;
  o.Str("path", path);
  uint64_t size = 0;
  uint32_t error = 0;
  std::string sha;
  if (!HashFile(path, &size, &sha, &error)) {
    o.Null("size").Null("sha256").Str("error", ErrorText(error));
    warnings->push_back(std::string(what) + " cannot be read: " + ErrorText(error));
    return o.Done();
  }
  o.Num("size", size).Str("sha256", sha);
  if (pe) {
    VersionInfo info = VersionInfoOf(path);
    o.Str("version", info.version.empty() ? "none" : info.version).Str("build_id", BuildIdText(info));
    if (info.buildId.empty()) warnings->push_back(std::string(what) + ": build id " + kNoBuildId);
    PeImage image;
    // The size from ReadPeFile is not used, since HashFile already gave it.
    uint64_t ignored = 0;
    if (ReadPeFile(path, &image, &ignored, &error) && image.isPe) {
      o.Str("machine", ArchitectureName(image)).Str("machine_field", MachineName(image.machine));
      std::string mismatch = ArchitectureMismatch(image, what);
      if (!mismatch.empty()) warnings->push_back(mismatch);
    } else {
      o.Str("machine", "not a PE image");
    }
  }
  return o.Done();
}

std::string OsVersion() {
  // RtlGetVersion is looked up in ntdll at run time. A missing function or a nonzero status gives
  // "unknown", otherwise major.minor.build, for example 10.0.19045, followed by the service-pack
  // text when there is one.
  typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  RtlGetVersionFn get = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                    reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                              : nullptr;
  OSVERSIONINFOW info;
  memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (!get || get(&info) != 0) return "unknown";
  std::string text = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                     std::to_string(info.dwBuildNumber);
  // szCSDVersion is a fixed array of 128 units, so wcsnlen stops at its end even when no
  // terminator is present.
  std::string extra = Utf8Of(info.szCSDVersion, wcsnlen(info.szCSDVersion, 128));
  return extra.empty() ? text : text + " " + extra;
}

// Wine says so, which matters when a report comes from a test machine.
std::string WineVersion() {
  typedef const char*(CDECL * WineGetVersionFn)(void);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  WineGetVersionFn get = ntdll ? reinterpret_cast<WineGetVersionFn>(
                                     reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                               : nullptr;
  // Empty when the function is absent or returns null; SystemObject then leaves the wine member
  // out.
  return get && get() ? get() : "";
}

std::string Now() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  char text[40];
  // UTC, in the form 2000-01-02T03:04:05Z.
  snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond);
  return text;
}

std::string SystemObject(const CodePageFacts& facts) {
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  // n counts the terminating null, so n - 1 units are converted; 0 (failure) or 1 (empty name)
  // gives "unknown".
  int n = GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
  Object o;
  o.Str("os_version", OsVersion());
  std::string wine = WineVersion();
  if (!wine.empty()) o.Str("wine", wine);
  o.Num("ansi_codepage", facts.ansi).Num("oem_codepage", facts.oem);
  o.Str("user_locale", n > 1 ? Utf8Of(locale, (size_t)n - 1) : "unknown");
  o.Str("time", Now());
  return o.Done();
}

// The check decodes texts in the recorded code page when there is one, and with 0 shows them as
// bytes, matching the codepage member written just before it.
std::string DataFileObject(const std::string& path, const CodePageFacts& facts, std::vector<std::string>* warnings) {
  std::string file = FileObject(path, false, warnings, "the data file");
  Object o;
  // The file's own members first, then what it holds.
  o.Raw("file", file);
  if (facts.recorded) o.Num("codepage", facts.recordedCodePage);
  else o.Null("codepage");
  o.Raw("codepage_findings", Array(facts.warnings, true));
  o.Raw("check", QdfCheckJson(path, facts.recorded ? facts.recordedCodePage : 0));
  return o.Done();
}

// True only when fwrite took every byte; later writes are chained with && so they are skipped once
// one fails.
bool WriteAll(FILE* out, const std::string& text) { return fwrite(text.data(), 1, text.size(), out) == text.size(); }

}  // namespace

int WriteSupportBundle(const BundleInput& input) {
  // Opened first: a bundle that cannot be written runs no doctor.
  std::wstring target = WidePathOf(input.outputPath);
  FILE* out = target.empty() ? nullptr : _wfopen(target.c_str(), L"wb");
  if (!out) {
    fprintf(stderr, "tramole-host: cannot write %s (%s)\n", TextSafe(input.outputPath).c_str(),
            ErrorText(target.empty() ? ERROR_FILENAME_EXCED_RANGE : GetLastError()).c_str());
    return 1;
  }
  std::vector<std::string> warnings;
  // The data file is looked for next to the library. DirectoryOf keeps the trailing separator, so
  // plain concatenation forms the path.
  std::string dataFile = DirectoryOf(input.libraryPath) + TRAMOLEW_DATA_FILE_NAME;
  CodePageFacts facts = CodePagesOf(dataFile);
  // Code page warnings appear twice: in the data file's codepage_findings and in the bundle's
  // top-level warnings.
  for (const std::string& w : facts.warnings) warnings.push_back(w);

  Object tool;
  tool.Str("name", "tramole-host").Str("version", input.toolVersion);
  std::string toolFile = FileObject(input.toolPath, true, &warnings, "tramole-host.exe");
  tool.Raw("file", toolFile);
  std::string library = FileObject(input.libraryPath, true, &warnings, TRAMOLEW_DLL_NAME);
  std::string data = DataFileObject(dataFile, facts, &warnings);
  Object head;
  head.Str("bundle", "tramole-host support report").Num("format", 1);
  head.Raw("tool", tool.Done()).Raw("library", library).Raw("data_file", data).Raw("system", SystemObject(facts));
  std::string opening = head.Done();
  opening.pop_back();  // the closing brace comes after the printers
  bool written = WriteAll(out, opening + ",\n \"printers\": [");

  // Every printer with its driver and its doctor report, which the doctor
  // prints straight into the bundle.
  std::vector<PrinterEntry> printers;
  uint32_t error = 0;
  // When listing fails, the printers array stays empty and allPassed stays true, so the exit code
  // depends on the other printers' results only.
  if (!ListPrinters(&printers, &error)) warnings.push_back("the spooler lists no printers: " + ErrorText(error));
  bool allPassed = true;
  for (size_t i = 0; i < printers.size(); ++i) {
    const PrinterEntry& p = printers[i];
    Object o;
    o.Str("name", p.name).Str("driver", p.driver).Str("port", p.port);
    std::wstring wide = WideTextOf(p.name);
    BOOL lost = FALSE;
    // A size query first. With WC_NO_BEST_FIT_CHARS, any character that has no exact form in the
    // ANSI code page sets `lost` instead of being replaced by a look-alike.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), (int)wide.size(), nullptr, 0, nullptr,
                                &lost);
    std::string object = o.Done();
    // Dropping the brace leaves the printer object open for its "doctor" member.
    object.pop_back();
    written = written && WriteAll(out, (i ? ",\n  " : "\n  ") + object + ", \"doctor\": ");
    if (n <= 0 || lost) {
      allPassed = false;
      Object problem;
      problem.Str("problem", "its name is outside the ANSI code page " + CodePageName(facts.ansi) +
                                 ": no host of this code page can name it to the library");
      // substr(1) drops the problem object's opening brace, so its members join the printer
      // object, for example "doctor": null, "problem": "…"}.
      written = written && WriteAll(out, "null, " + problem.Done().substr(1));
      continue;
    }
    // n excludes a terminator, since the input length is given explicitly; std::string supplies
    // the null that c_str needs.
    std::string ansi((size_t)n, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), (int)wide.size(), &ansi[0], n, nullptr, &lost);
    Report report = RunDoctor(input.libraryPath, ansi.c_str(), nullptr, input.timeout);
    // A printer passes only when neither the step chain nor the messages chain reports a failed
    // step.
    allPassed = allPassed && report.failed < 0 && report.failedMessages < 0;
    fflush(out);
    PrintReportJson(report, out);
    // Closes the printer object left open above.
    written = written && WriteAll(out, "}");
  }
  written = written && WriteAll(out, "],\n \"warnings\": " + Array(warnings, true) + "}\n");
  // ferror also catches failures in PrintReportJson's own writes, whose results are not checked
  // one by one.
  if (ferror(out)) written = false;
  if (fclose(out) != 0) written = false;
  if (!written) {
    fprintf(stderr, "tramole-host: cannot write %s: the bundle is incomplete\n", TextSafe(input.outputPath).c_str());
    return 1;
  }
  printf("wrote %s: %zu printers, %zu warnings\n", TextSafe(input.outputPath).c_str(), printers.size(),
         warnings.size());
  for (const std::string& w : warnings) printf("warning: %s\n", TextSafe(w).c_str());
  // 0 when every printer passed, 3 when any printer failed or could not be named in the ANSI code
  // page.
  return allPassed ? 0 : 3;
}

}  // namespace host

/*
 * Answers the host's questions about files, this process and the system through wide Windows
 * calls. UTF-8 paths and texts are converted to UTF-16 for those calls, and results are converted
 * back to UTF-8. Conversions report failure as an empty string, which callers test. The file
 * readers open files read-only with OpenForRead and return false with the system's error code;
 * ReadPeFile hands the handle to ReadPeImage through the ReadAt callback. Strings from files and
 * the spooler go through TextSafe or JsonText before display, and printer names are ranked by a
 * case-blind edit distance.
 */
#include "tools/host/system_facts.h"

#include <windows.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>

#include "platform/os_win_text.h"
#include "platform/path.h"
#include "tools/common/json.h"
#include "tools/qdf/metadata.h"

namespace host {

// Shown as the build id when none exists, and appended to the build-id warning in the support
// bundle.
const char kNoBuildId[] = "unknown (no BuildId in the version resource)";

std::wstring WidePathOf(const std::string& path) {
  // WidePath fills a buffer of OS_MAX_PATH units; when it fails the result is "".
  WCHAR wide[OS_MAX_PATH];
  if (!WidePath(path.c_str(), wide)) return L"";
  return wide;
}

std::string Utf8Of(const wchar_t* wide, size_t units) {
  // A UTF-16 unit yields at most 3 UTF-8 bytes (a surrogate pair, 2 units, yields 4), so 3 * units
  // + 1 bytes always fit. For example, units = 2 gives 7 bytes. The limit keeps that size within
  // int and uint32_t.
  if (!wide || units == 0 || units > 0x7FFFFFFF / 4) return "";
  std::string out(3 * units + 1, '\0');
  if (!Utf8Text(wide, (int)units, &out[0], (uint32_t)out.size())) return "";
  // Trims to the first null; an embedded null also ends the text there.
  out.resize(strlen(out.c_str()));
  return out;
}

std::string Utf8Of(const std::wstring& wide) { return Utf8Of(wide.data(), wide.size()); }

void* LoadLibraryUtf8(const std::string& path) {
  std::wstring wide = WidePathOf(path);
  if (wide.empty()) {
    // Sets an error code so that a caller reading GetLastError gets a reason even when the path
    // never reached LoadLibraryW.
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return LoadLibraryW(wide.c_str());
}

namespace {

HANDLE OpenForRead(const std::string& path) {
  std::wstring wide = WidePathOf(path);
  if (wide.empty()) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  // Other processes may read, delete or rename the file meanwhile, but not write to it.
  return CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Callback for ReadPeImage, whose context is the HANDLE. It seeks, then reads, and succeeds only
// when all `count` bytes arrive. Counts over 32 bits are refused because ReadFile takes a DWORD.
bool ReadAt(void* context, uint64_t offset, void* out, size_t count) {
  HANDLE file = static_cast<HANDLE>(context);
  LARGE_INTEGER at;
  at.QuadPart = (LONGLONG)offset;
  DWORD got = 0;
  if (count > 0xFFFFFFFFu || !SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
  return ReadFile(file, out, (DWORD)count, &got, nullptr) && got == count;
}

}  // namespace

// True once the size is known, even for a file that is not a PE image; callers test image->isPe.
// `error` is set only on failure.
bool ReadPeFile(const std::string& path, PeImage* image, uint64_t* size, uint32_t* error) {
  HANDLE file = OpenForRead(path);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  LARGE_INTEGER length;
  bool ok = GetFileSizeEx(file, &length) != 0;
  if (ok) {
    *size = (uint64_t)length.QuadPart;
    *image = ReadPeImage(ReadAt, file, *size);
  } else {
    *error = GetLastError();
  }
  CloseHandle(file);
  return ok;
}

VersionInfo VersionInfoOf(const std::string& path) {
  VersionInfo info;
  std::wstring wide = WidePathOf(path);
  DWORD ignored = 0;
  DWORD size = wide.empty() ? 0 : GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return info;
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return info;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
      length >= sizeof *fixed) {
    char text[64];
    snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xffff,
             fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xffff);
    info.version = text;
  }
  wchar_t* id = nullptr;
  length = 0;
  // Only the string block 040904b0 is looked at; `length` is in characters, and wcsnlen keeps the
  // read within it.
  if (VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\BuildId", reinterpret_cast<void**>(&id),
                     &length) &&
      id && length > 0) {
    size_t units = wcsnlen(id, length);
    info.buildId = Utf8Of(id, units);
  }
  return info;
}

std::string BuildIdText(const VersionInfo& info) { return info.buildId.empty() ? kNoBuildId : info.buildId; }

namespace {

// Two lowercase digits per byte, high nibble first: 0xAB gives "ab".
std::string HexOf(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

// Reads until ReadFile returns 0 bytes. The reported size is the count of bytes hashed, not a
// separate size query.
bool HashFile(const std::string& path, uint64_t* size, std::string* sha256, uint32_t* error) {
  HANDLE file = OpenForRead(path);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  Sha256 hash;
  // Reads in 1 MiB chunks.
  std::vector<uint8_t> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), (DWORD)buffer.size(), &got, nullptr)) {
      *error = GetLastError();
      ok = false;
      break;
    }
    if (got == 0) break;
    hash.Update(buffer.data(), got);
  }
  CloseHandle(file);
  if (ok) {
    *size = hash.length;
    uint8_t digest[32];
    hash.Finish(digest);
    *sha256 = HexOf(digest, sizeof digest);
  }
  return ok;
}

std::string OwnPath() {
  char path[OS_PATH_BYTES];
  if (OsGetModuleFileName(nullptr, path, sizeof path) != OS_MODULE_PATH_FOUND) return "";
  return path;
}

// Fixed at compile time; any build that is neither ARM64 nor x64 counts as x86.
uint16_t ProcessMachine() {
#if defined(__aarch64__) || defined(_M_ARM64)
  return kMachineArm64;
#elif defined(__x86_64__) || defined(_M_X64)
  return kMachineX64;
#else
  return kMachineX86;
#endif
}

// The suggested remedy depends on `what`. An ARM64, ARM64X or x64 companion asks for the
// TRAMOLEW.dll of that machine. An x86 companion asks for the driver's 64-bit package. Anything
// else asks for the build matching this process.
std::string ArchitectureMismatch(const PeImage& image, const std::string& what) {
  if (!image.isPe || LoadsInto(image, ProcessMachine())) return "";
  PeImage self;
  self.machine = ProcessMachine();
  std::string process = ArchitectureName(self);
  std::string built = ArchitectureName(image);
  std::string sentence = what + " is " + built + " and this process is " + process;
  bool arm = image.machine == kMachineArm64 || image.machine == kMachineArm64x;
  if (what == "the companion" && (arm || image.machine == kMachineX64))
    return sentence + ": the host needs the " + (arm ? "ARM64" : "x64") + " TRAMOLEW.dll";
  if (what == "the companion" && image.machine == kMachineX86)
    return sentence + ": the driver package is 32-bit; install its 64-bit (" + process + ") package";
  return sentence + ": install the " + process + " build";
}

// Valid multi-byte UTF-8 sequences are copied whole. Invalid bytes, controls below 0x20 and 0x7f
// advance one byte at a time, so each such byte becomes its own \xNN; "a\tb" gives "a\x09b".
std::string TextSafe(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    unsigned char c = (unsigned char)text[at];
    size_t n = JsonUtf8SequenceAt(text.data(), text.size(), at);
    if (n > 1) {
      out.append(text, at, n);
      at += n;
      continue;
    }
    if (n == 0 || c < 0x20 || c == 0x7f) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += (char)c;
    }
    ++at;
  }
  return out;
}

// The first call only learns the size; the second fills a buffer of uint64_t, which keeps the
// PRINTER_INFO_2W array 8-byte aligned. A null name, driver or port becomes "".
bool ListPrinters(std::vector<PrinterEntry>* printers, uint32_t* error) {
  DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0, count = 0;
  EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &count);
  // Rounds up to whole 8-byte units and adds one: needed = 17 gives 4 units, 32 bytes.
  std::vector<uint64_t> block((needed + 7) / 8 + 1);
  if (!EnumPrintersW(flags, nullptr, 2, reinterpret_cast<BYTE*>(block.data()), (DWORD)(block.size() * 8), &needed,
                     &count)) {
    *error = GetLastError();
    return false;
  }
  const PRINTER_INFO_2W* info = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
  auto text = [](const wchar_t* w) { return w ? Utf8Of(w, wcslen(w)) : std::string(); };
  for (DWORD i = 0; i < count; ++i)
    printers->push_back({text(info[i].pPrinterName), text(info[i].pDriverName), text(info[i].pPortName)});
  return true;
}

// Appends the names only, in the spooler's order, keeping what `names` already held.
bool ListPrinters(std::vector<std::string>* names, uint32_t* error) {
  std::vector<PrinterEntry> printers;
  if (!ListPrinters(&printers, error)) return false;
  for (const PrinterEntry& p : printers) names->push_back(p.name);
  return true;
}

// The prefix covered by the drive and directory parts that SplitPath measures; an empty path or a
// failed split gives "".
std::string DirectoryOf(const std::string& path) {
  PathParts parts = {0, 0, 0};
  if (path.empty() || !SplitPath(path.c_str(), path.size() + 1, &parts)) return "";
  return path.substr(0, parts.drive + parts.dir);
}

std::wstring WideTextOf(const std::string& text) {
  if (text.empty()) return L"";
  // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail the size query, which gives "".
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), nullptr, 0);
  if (n <= 0) return L"";
  std::wstring wide((size_t)n, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), &wide[0], n);
  return wide;
}

std::string JsonText(const std::string& text) { return JsonString(text, JSON_BAD_BYTES_ESCAPE); }

namespace {

// Edit distance of the two names, case aside (ASCII).
size_t Distance(const std::string& a, const std::string& b) {
  // Levenshtein distance kept in one row: `diagonal` holds the previous row's value at j - 1 and
  // `above` saves it before it is overwritten. Letters are compared with tolower, so "lpt" and
  // "LPT1" are 1 apart.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      bool same = tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 1]);
      row[j] = std::min(std::min(row[j] + 1, row[j - 1] + 1), diagonal + (same ? 0 : 1));
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// stable_sort keeps the spooler's order among names at the same distance. A count of 0 or an empty
// list gives no names.
std::vector<std::string> NearestNames(const std::string& wanted, const std::vector<std::string>& names,
                                      size_t count) {
  // Names longer than any printer's are cut: the measure stays quadratic in
  // a printer name's length, not in the command line's.
  std::string head = wanted.substr(0, 512);
  std::vector<std::pair<size_t, std::string>> ranked;
  for (const std::string& name : names) ranked.push_back({Distance(head, name.substr(0, 512)), name});
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const std::pair<size_t, std::string>& x, const std::pair<size_t, std::string>& y) {
                     return x.first < y.first;
                   });
  std::vector<std::string> nearest;
  for (size_t i = 0; i < ranked.size() && i < count; ++i) nearest.push_back(ranked[i].second);
  return nearest;
}

}  // namespace host

namespace host {

// Declared with the doctor, which shows it in the library step.
std::string FileVersion(const std::string& path) { return VersionInfoOf(path).version; }

}  // namespace host

// The child that watches the real TRAMOLEW.dll, and the parent's side that
// starts it and reads its events. The child maps the DLL without letting
// the loader resolve its imports or run it, binds every import itself
// (the watched calls to hooks that report and then call the real
// function), runs its TLS callbacks and entry point as the loader would,
// and then calls its exports. Each event is written to the pipe at once, so
// whatever happens next, the parent has it.
#include "tools/host/observe.h"

#include <windows.h>
#include <winspool.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "entry/lifecycle.h"

namespace host {

// The word RunObserved puts right after the program's own path on the child's command line; the
// child's six arguments follow it in a fixed order.
const char kChildCommand[] = "__observe";

namespace {

// Codes asked of DALVIRE_GetErrorMsg in this order, each reported as one "message" event; the list
// reaches past 0..15 on both sides.
const int32_t kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, -1, 0x7fffffff};
const size_t kMaxTextBytes = 4096;      // longer than any text the library can hold
// Caps on the import descriptors, and on the thunks per descriptor, that BindImports walks, so a
// table without its zero terminator still ends the loops.
const DWORD kMaxImportDescriptors = 4096;
const DWORD kMaxThunks = 65536;
// The exports that HookGetProcAddress answers with Probe or Recorder when a companion module is
// asked for them.
const char* const kEntryNames[5] = {"DALVIRE_SettingExport", "DALVIRE_SettingImport",
                                    "DALVIRE_PersonalInfoImport", "DALVIRE_DefaultSetting",
                                    "DALVIRE_FixSetting"};

// ---- values on the wire: printable ASCII as is, everything else %XX

std::string Encoded(const std::string& bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Space and '=' are escaped along with control, high and '%' bytes, because events split items
  // on spaces and keys on the first '='; "a b=c" becomes "a%20b%3Dc", which Decoded turns back.
  for (unsigned char c : bytes) {
    if (c <= 0x20 || c >= 0x7f || c == '%' || c == '=') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out;
}

// The value of one hex digit in either case, or -1, which stops BytesOfHex and leaves a '%' in
// Decoded as it is.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int hi = -1, lo = -1;
    // A '%' becomes one byte only when two hex digits follow it; otherwise it is copied as a
    // literal, so "%4" stays "%4" and "%41" gives "A".
    if (text[i] == '%' && i + 2 < text.size() + 0 && (hi = HexDigit(text[i + 1])) >= 0 &&
        (lo = HexDigit(text[i + 2])) >= 0) {
      out += (char)(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// UTF-8 of `units` UTF-16 units; a zero or negative count, or a failed conversion, gives an empty
// string.
std::string Utf8Of(const wchar_t* wide, int units) {
  if (units <= 0) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
  std::string out((size_t)(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, units, &out[0], n, nullptr, nullptr);
  return out;
}

// ANSI text to UTF-8 by way of UTF-16, read in CP_ACP, the process's ANSI code page; empty input
// or a failed conversion gives an empty string.
std::string Utf8OfAnsi(const char* text) {
  int length = (int)strlen(text);
  if (length == 0) return "";
  int n = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  std::wstring wide((size_t)(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, length, &wide[0], n);
  return Utf8Of(wide.c_str(), (int)wide.size());
}

// Turns the library path, sent as hex of its UTF-8, back into the wide path LoadLibraryExW takes.
std::wstring WideOfUtf8(const std::string& text) {
  if (text.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring out((size_t)(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n);
  return out;
}

// Bytes as "x" and two hex digits each: never an empty argument.
std::string HexBytes(const std::string& bytes) {
  static const char hex[] = "0123456789abcdef";
  // The leading "x" keeps the argument non-empty on the command line even for no bytes: "AB"
  // becomes "x4142", and an empty string becomes "x".
  std::string out = "x";
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string BytesOfHex(const char* text) {
  std::string out;
  // The leading "x" is optional; pairs are read until the end, an odd last digit or a non-hex
  // character, so "x41zz" gives "A".
  if (*text == 'x') ++text;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    out += (char)(hi * 16 + lo);
  }
  return out;
}

// ---- the child: events

HANDLE g_events = INVALID_HANDLE_VALUE;

// One event line: the kind, then " key=value" items with escaped values, ending in a newline; Send
// writes the whole line in one WriteFile, so the parent has it even if the child dies right after.
class Ev {
 public:
  explicit Ev(const char* kind) : line_(kind) {}
  Ev& Add(const char* key, const std::string& value) {
    line_ += ' ';
    line_ += key;
    line_ += '=';
    line_ += Encoded(value);
    return *this;
  }
  Ev& Num(const char* key, long long value) { return Add(key, std::to_string(value)); }
  // Hex values go out as "0x..." text, which the parent's Event::Number reads back as hex because
  // it parses with base 0.
  Ev& Hex(const char* key, uint64_t value) { return Add(key, HexText(value, 0)); }
  void Send() {
    line_ += '\n';
    DWORD written = 0;
    WriteFile(g_events, line_.data(), (DWORD)line_.size(), &written, nullptr);
  }

 private:
  std::string line_;
};

// A wide or ANSI argument on an event: "arg" in UTF-8, and for an ANSI one
// its bytes as given under "raw".
void AddArg(Ev& e, const char* text) {
  // A null argument is told apart from an empty one by null=1, since both give an empty "arg".
  if (!text) {
    e.Add("arg", "").Add("null", "1");
    return;
  }
  // "arg" is the text as the ANSI code page reads it; "raw" keeps the exact bytes the DLL passed,
  // escaped like any value.
  e.Add("arg", Utf8OfAnsi(text)).Add("raw", text).Add("ansi", "1");
}

void AddArg(Ev& e, const wchar_t* text) {
  if (!text) {
    e.Add("arg", "").Add("null", "1");
    return;
  }
  e.Add("arg", Utf8Of(text, lstrlenW(text)));
}

// Without a containing module the result is empty and `offset` stays the absolute address;
// otherwise it is the distance from the module's base. UNCHANGED_REFCOUNT takes no reference, and
// with FROM_ADDRESS the name parameter carries an address, hence the cast.
std::string ModuleOf(const void* address, uint64_t* offset) {
  HMODULE module = nullptr;
  *offset = (uint64_t)(uintptr_t)address;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const wchar_t*>(address), &module) ||
      !module)
    return "";
  *offset = (uint64_t)((uintptr_t)address - (uintptr_t)module);
  wchar_t path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return Utf8Of(path, (int)n);
}

// `kind` is "exception" for a first-chance fault and "crash" for an unhandled one; RunObserved
// copies code, module and offset from a "crash" event into its ChildEnd.
void SendFault(const char* kind, const EXCEPTION_RECORD* record) {
  uint64_t offset = 0;
  std::string module = ModuleOf(record->ExceptionAddress, &offset);
  Ev(kind)
      .Hex("code", record->ExceptionCode)
      .Hex("address", (uint64_t)(uintptr_t)record->ExceptionAddress)
      .Add("module", module)
      .Hex("offset", offset)
      .Send();
}

// First-chance faults: the loader catches one raised in a DllMain and
// turns it into an error, so it is told here before that happens.
LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  DWORD code = info->ExceptionRecord->ExceptionCode;
  // Only codes with both top bits set, the error severity of status codes, are reported; nothing
  // is handled here, so normal dispatch goes on.
  if ((code & 0xC0000000u) == 0xC0000000u) SendFault("exception", info->ExceptionRecord);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Reports the crash, then ends the process with the exception code as its exit code, so the parent
// gets both the event and the code.
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* info) {
  SendFault("crash", info->ExceptionRecord);
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// ---- the child: hooks. Each calls the real function, reports what was
// passed, the result and the error, and leaves the error as it found it.

ChildMode g_mode = kChildDoctor;
const char* g_printer = nullptr;   // the pointer the doctor passed
HMODULE g_companion = nullptr;     // the module the DLL loaded last
std::string g_entryName;           // the entry point the DLL looked up last
FARPROC g_entryReal = nullptr;

typedef HMODULE(WINAPI* LoadLibraryAFn)(LPCSTR);
typedef HMODULE(WINAPI* LoadLibraryWFn)(LPCWSTR);
typedef HMODULE(WINAPI* LoadLibraryExAFn)(LPCSTR, HANDLE, DWORD);
typedef HMODULE(WINAPI* LoadLibraryExWFn)(LPCWSTR, HANDLE, DWORD);
typedef FARPROC(WINAPI* GetProcAddressFn)(HMODULE, LPCSTR);
typedef BOOL(WINAPI* FreeLibraryFn)(HMODULE);
typedef BOOL(WINAPI* OpenPrinterAFn)(LPSTR, LPHANDLE, LPPRINTER_DEFAULTSA);
typedef BOOL(WINAPI* OpenPrinterWFn)(LPWSTR, LPHANDLE, LPPRINTER_DEFAULTSW);
typedef BOOL(WINAPI* GetPrinterDriverAFn)(HANDLE, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD);
typedef BOOL(WINAPI* GetPrinterDriverWFn)(HANDLE, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD);
typedef BOOL(WINAPI* ClosePrinterFn)(HANDLE);
typedef HANDLE(WINAPI* CreateFileAFn)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef HANDLE(WINAPI* CreateFileWFn)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
// Signature shared by the entry exports the child calls and by Probe and Recorder standing in for
// a companion's.
typedef int32_t(WINAPI* EntryFn)(const char*, uintptr_t);

// A function pointer as another function pointer type, through void*.
template <typename To, typename From>
To FunctionAs(From address) {
  // Goes through void* to convert between function pointer types, as the casts of GetProcAddress
  // results need.
  return reinterpret_cast<To>(reinterpret_cast<void*>(address));
}

// Real addresses of the watched functions; BindImports fills one when it binds an import of that
// name, and each hook forwards through its own.
LoadLibraryAFn g_LoadLibraryA;
LoadLibraryWFn g_LoadLibraryW;
LoadLibraryExAFn g_LoadLibraryExA;
LoadLibraryExWFn g_LoadLibraryExW;
GetProcAddressFn g_GetProcAddress;
FreeLibraryFn g_FreeLibrary;
OpenPrinterAFn g_OpenPrinterA;
OpenPrinterWFn g_OpenPrinterW;
GetPrinterDriverAFn g_GetPrinterDriverA;
GetPrinterDriverWFn g_GetPrinterDriverW;
ClosePrinterFn g_ClosePrinter;
CreateFileAFn g_CreateFileA;
CreateFileWFn g_CreateFileW;

// Keeps the last error of the hooked call across its recording, so that
// the library sees the error of the call it made.
struct LastErrorKept {
  // Captured at construction, which in each hook comes after the real call, and put back on
  // destruction, after the event's WriteFile may have changed it.
  DWORD error = GetLastError();
  ~LastErrorKept() { SetLastError(error); }
};

template <typename Text>
HMODULE Loaded(const char* name, Text path, HMODULE module, DWORD flags, bool ex) {
  LastErrorKept kept;
  Ev e("call");
  e.Add("fn", name);
  AddArg(e, path);
  if (ex) e.Hex("flags", flags);
  e.Hex("result", (uint64_t)(uintptr_t)module).Num("ok", module != nullptr).Num("error", kept.error).Send();
  // Each successful load becomes the companion, so HookGetProcAddress stands in only for lookups
  // in the module loaded most recently.
  if (module) g_companion = module;
  return module;
}

template <typename Text>
void Loading(const char* name, Text path) {
  // Sent before the real load, so a load that never returns still leaves its "begin" event.
  Ev e("begin");
  e.Add("fn", name);
  AddArg(e, path);
  e.Send();
}

HMODULE WINAPI HookLoadLibraryA(LPCSTR path) {
  Loading("LoadLibraryA", path);
  HMODULE m = g_LoadLibraryA(path);
  return Loaded("LoadLibraryA", path, m, 0, false);
}

HMODULE WINAPI HookLoadLibraryW(LPCWSTR path) {
  Loading("LoadLibraryW", path);
  HMODULE m = g_LoadLibraryW(path);
  return Loaded("LoadLibraryW", path, m, 0, false);
}

HMODULE WINAPI HookLoadLibraryExA(LPCSTR path, HANDLE file, DWORD flags) {
  Loading("LoadLibraryExA", path);
  HMODULE m = g_LoadLibraryExA(path, file, flags);
  return Loaded("LoadLibraryExA", path, m, flags, true);
}

HMODULE WINAPI HookLoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags) {
  Loading("LoadLibraryExW", path);
  HMODULE m = g_LoadLibraryExW(path, file, flags);
  return Loaded("LoadLibraryExW", path, m, flags, true);
}

// In place of the companion's entry point, for the doctor: records the
// printer pointer and the value and calls nothing.
int32_t WINAPI Probe(const char* printer, uintptr_t value) {
  // same_pointer is 1 when the DLL handed on the very pointer the child passed to the export, not
  // a copy of its text.
  Ev("probe")
      .Add("entry", g_entryName)
      .Num("same_pointer", printer == g_printer)
      .Hex("value", (uint64_t)value)
      .Send();
  // The companion's entry is never run in doctor mode; the DLL gets kProbeResult instead.
  return kProbeResult;
}

// In place of the companion's entry point, for `call`: the real entry
// point, with its start and its result told.
int32_t WINAPI Recorder(const char* printer, uintptr_t value) {
  Ev("entry-begin").Add("entry", g_entryName).Send();
  // Calls the real entry saved by HookGetProcAddress; the "entry-begin" before it places any fault
  // that follows inside the entry.
  int32_t result = FunctionAs<EntryFn>(g_entryReal)(printer, value);
  Ev("entry-end").Add("entry", g_entryName).Num("result", result).Send();
  return result;
}

bool IsEntryName(LPCSTR name) {
  // Values up to 0xffff are ordinals, not string pointers, so they are never compared as names.
  if ((uintptr_t)name <= 0xffff) return false;
  for (const char* entry : kEntryNames)
    if (strcmp(entry, name) == 0) return true;
  return false;
}

FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name) {
  // The real lookup comes first, so the recorded result and error are those of the real call.
  FARPROC address = g_GetProcAddress(module, name);
  LastErrorKept kept;
  Ev e("call");
  e.Add("fn", "GetProcAddress");
  if ((uintptr_t)name <= 0xffff) e.Add("arg", "#" + std::to_string((uintptr_t)name));
  else e.Add("arg", name);
  e.Num("companion", module != nullptr && module == g_companion)
      .Hex("result", (uint64_t)(uintptr_t)address)
      .Num("ok", address != nullptr)
      .Num("error", kept.error);
  // Example: the DLL loads a module, which becomes the companion, and asks it for
  // "DALVIRE_FixSetting"; the real address is saved and the DLL gets Probe in doctor mode or
  // Recorder in call mode. A lookup in any other module, or of any other name, passes through.
  bool standIn = address && module == g_companion && IsEntryName(name);
  e.Num("stood_in", standIn).Send();
  if (standIn) {
    g_entryName = name;
    g_entryReal = address;
    address = g_mode == kChildDoctor ? FunctionAs<FARPROC>(&Probe) : FunctionAs<FARPROC>(&Recorder);
  }
  return address;
}

// A call that releases a handle; a module also says whether it is the companion.
BOOL Released(const char* name, uint64_t handle, const HMODULE* module, BOOL ok) {
  LastErrorKept kept;
  Ev e("call");
  e.Add("fn", name).Hex("arg", handle);
  // Only FreeLibrary passes a module; ClosePrinter passes null, and its event has no "companion"
  // item.
  if (module) e.Num("companion", *module != nullptr && *module == g_companion);
  e.Num("ok", ok != 0).Hex("result", (uint64_t)ok).Num("error", kept.error).Send();
  return ok;
}

BOOL WINAPI HookFreeLibrary(HMODULE module) {
  BOOL ok = g_FreeLibrary(module);
  return Released("FreeLibrary", (uint64_t)(uintptr_t)module, &module, ok);
}

template <typename Text>
BOOL Opened(const char* name, Text printer, LPHANDLE handle, bool defaults, BOOL ok) {
  LastErrorKept kept;
  Ev e("call");
  e.Add("fn", name);
  AddArg(e, printer);
  // "defaults" says only whether defaults were passed; "result" is the handle written through
  // `handle`, or 0 when that pointer is null.
  e.Num("defaults", defaults)
      .Num("ok", ok != 0)
      .Hex("result", handle ? (uint64_t)(uintptr_t)*handle : 0)
      .Num("error", kept.error)
      .Send();
  return ok;
}

BOOL WINAPI HookOpenPrinterA(LPSTR printer, LPHANDLE handle, LPPRINTER_DEFAULTSA defaults) {
  BOOL ok = g_OpenPrinterA(printer, handle, defaults);
  return Opened("OpenPrinterA", (const char*)printer, handle, defaults != nullptr, ok);
}

BOOL WINAPI HookOpenPrinterW(LPWSTR printer, LPHANDLE handle, LPPRINTER_DEFAULTSW defaults) {
  BOOL ok = g_OpenPrinterW(printer, handle, defaults);
  return Opened("OpenPrinterW", (const wchar_t*)printer, handle, defaults != nullptr, ok);
}

// Null fields give an empty string; A-structure fields are read as ANSI, W ones as UTF-16.
std::string FieldText(const char* text) { return text ? Utf8OfAnsi(text) : ""; }
std::string FieldText(const wchar_t* text) { return text ? Utf8Of(text, lstrlenW(text)) : ""; }

template <typename Info>
BOOL Driver(const char* name, HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, BOOL ok) {
  LastErrorKept kept;
  Ev e("call");
  e.Add("fn", name)
      .Hex("arg", (uint64_t)(uintptr_t)printer)
      .Num("level", level)
      .Num("size", size)
      .Num("needed", needed ? (long long)*needed : -1)
      .Num("ok", ok != 0)
      .Hex("result", (uint64_t)ok)
      .Num("error", kept.error);
  // Fields are read only after a successful level-2 call whose buffer, by the size passed, holds
  // at least the structure.
  if (ok && level == 2 && buffer && size >= sizeof(Info)) {
    const Info* info = reinterpret_cast<const Info*>(buffer);
    e.Add("driver_name", FieldText(info->pName))
        .Add("environment", FieldText(info->pEnvironment))
        .Add("driver_path", FieldText(info->pDriverPath))
        .Add("config_file", FieldText(info->pConfigFile))
        .Num("has_driver_path", info->pDriverPath != nullptr);
    // True only for DRIVER_INFO_2A, whose strings are chars, so its driver path's exact bytes also
    // go under driver_path_raw.
    if (info->pDriverPath && sizeof(*info->pDriverPath) == 1)
      e.Add("driver_path_raw", reinterpret_cast<const char*>(info->pDriverPath));
  }
  e.Send();
  return ok;
}

BOOL WINAPI HookGetPrinterDriverA(HANDLE printer, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                  LPDWORD needed) {
  BOOL ok = g_GetPrinterDriverA(printer, environment, level, buffer, size, needed);
  return Driver<DRIVER_INFO_2A>("GetPrinterDriverA", printer, level, buffer, size, needed, ok);
}

BOOL WINAPI HookGetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                  LPDWORD needed) {
  BOOL ok = g_GetPrinterDriverW(printer, environment, level, buffer, size, needed);
  return Driver<DRIVER_INFO_2W>("GetPrinterDriverW", printer, level, buffer, size, needed, ok);
}

BOOL WINAPI HookClosePrinter(HANDLE printer) {
  BOOL ok = g_ClosePrinter(printer);
  return Released("ClosePrinter", (uint64_t)(uintptr_t)printer, nullptr, ok);
}

template <typename Text>
HANDLE Created(const char* name, Text path, HANDLE file) {
  LastErrorKept kept;
  Ev e("call");
  e.Add("fn", name);
  AddArg(e, path);
  e.Num("ok", file != INVALID_HANDLE_VALUE).Hex("result", (uint64_t)(uintptr_t)file).Num("error", kept.error).Send();
  return file;
}

HANDLE WINAPI HookCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE from) {
  HANDLE file = g_CreateFileA(path, access, share, security, disposition, flags, from);
  return Created("CreateFileA", path, file);
}

HANDLE WINAPI HookCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE from) {
  HANDLE file = g_CreateFileW(path, access, share, security, disposition, flags, from);
  return Created("CreateFileW", path, file);
}

// One binding row: the import name to match, the hook to put in the slot, and where to store the
// real address.
struct Hook {
  const char* name;
  void* hook;
  void** real;
};

// Names are matched exactly and only for imports by name; an import by ordinal is bound to the
// real function.
const Hook kHooks[] = {
    {"LoadLibraryA", (void*)&HookLoadLibraryA, (void**)&g_LoadLibraryA},
    {"LoadLibraryW", (void*)&HookLoadLibraryW, (void**)&g_LoadLibraryW},
    {"LoadLibraryExA", (void*)&HookLoadLibraryExA, (void**)&g_LoadLibraryExA},
    {"LoadLibraryExW", (void*)&HookLoadLibraryExW, (void**)&g_LoadLibraryExW},
    {"GetProcAddress", (void*)&HookGetProcAddress, (void**)&g_GetProcAddress},
    {"FreeLibrary", (void*)&HookFreeLibrary, (void**)&g_FreeLibrary},
    {"OpenPrinterA", (void*)&HookOpenPrinterA, (void**)&g_OpenPrinterA},
    {"OpenPrinterW", (void*)&HookOpenPrinterW, (void**)&g_OpenPrinterW},
    {"GetPrinterDriverA", (void*)&HookGetPrinterDriverA, (void**)&g_GetPrinterDriverA},
    {"GetPrinterDriverW", (void*)&HookGetPrinterDriverW, (void**)&g_GetPrinterDriverW},
    {"ClosePrinter", (void*)&HookClosePrinter, (void**)&g_ClosePrinter},
    {"CreateFileA", (void*)&HookCreateFileA, (void**)&g_CreateFileA},
    {"CreateFileW", (void*)&HookCreateFileW, (void**)&g_CreateFileW},
};

// ---- the child: binding the mapped image's imports

struct Image {
  // The module handle as mapped; `size` comes from SizeOfImage and bounds every read through At.
  uint8_t* base;
  size_t size;
  const IMAGE_NT_HEADERS64* nt;
};

// The bytes at `rva`, `n` of them, when they lie inside the image.
const void* At(const Image& image, uint64_t rva, size_t n) {
  // Example: with size 0x1000, rva 0xFFC and n 8, only 4 bytes remain, so the result is null; the
  // subtraction form cannot overflow.
  if (rva >= image.size || image.size - rva < n) return nullptr;
  return image.base + rva;
}

const char* NameAt(const Image& image, uint64_t rva) {
  const char* name = static_cast<const char*>(At(image, rva, 1));
  if (!name) return nullptr;
  size_t room = image.size - (size_t)rva;
  // A name counts only when its NUL lies inside the image, so reading it never leaves the mapping.
  return memchr(name, 0, room) ? name : nullptr;
}

bool ReadImage(HMODULE module, Image* image) {
  image->base = reinterpret_cast<uint8_t*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  // Only a PE32+ image passes; anything else gives false, which ChildMain reports as
  // ERROR_BAD_EXE_FORMAT.
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  image->nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image->base + dos->e_lfanew);
  if (image->nt->Signature != IMAGE_NT_SIGNATURE ||
      image->nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    return false;
  image->size = image->nt->OptionalHeader.SizeOfImage;
  return true;
}

const IMAGE_DATA_DIRECTORY* Directory(const Image& image, int index) {
  // A directory is absent when the header lists no more than `index` entries or its address or
  // size is zero.
  if ((DWORD)index >= image.nt->OptionalHeader.NumberOfRvaAndSizes) return nullptr;
  const IMAGE_DATA_DIRECTORY* d = &image.nt->OptionalHeader.DataDirectory[index];
  return d->VirtualAddress && d->Size ? d : nullptr;
}

bool WriteSlot(ULONGLONG* slot, ULONGLONG value) {
  DWORD old = 0;
  // The slot is writable only for the write, then gets its old protection back; a failed change of
  // protection fails the binding.
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
  return true;
}

// Binds every import as the loader would (the DLLs by name on the
// standard search order), the watched ones to the hooks.
bool BindImports(const Image& image) {
  // No import directory means nothing to bind, which counts as success.
  const IMAGE_DATA_DIRECTORY* d = Directory(image, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (!d) return true;
  bool ok = true;
  for (DWORD i = 0; i < kMaxImportDescriptors; ++i) {
    const IMAGE_IMPORT_DESCRIPTOR* desc = static_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        At(image, (uint64_t)d->VirtualAddress + (uint64_t)i * sizeof(IMAGE_IMPORT_DESCRIPTOR),
           sizeof(IMAGE_IMPORT_DESCRIPTOR)));
    // The descriptor table ends at one whose Name is zero, or where the next one would leave the
    // image.
    if (!desc || desc->Name == 0) break;
    const char* dllName = NameAt(image, desc->Name);
    if (!dllName) return false;
    std::string ascii = dllName;
    // The name is widened byte by byte, which holds for ASCII names; this LoadLibraryW is the
    // child's own, not a hook, so these DLLs load and attach normally.
    HMODULE dll = LoadLibraryW(std::wstring(ascii.begin(), ascii.end()).c_str());
    // A missing DLL is reported and the rest are still bound, but the result is false, so
    // ChildMain never attaches the image.
    if (!dll) {
      Ev("import-missing").Add("dll", dllName).Num("error", GetLastError()).Send();
      ok = false;
      continue;
    }
    // Names come from the lookup table when there is one, else from the address table itself,
    // which the loop overwrites slot by slot.
    DWORD lookup = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
    for (DWORD t = 0; t < kMaxThunks; ++t) {
      const ULONGLONG* entry = static_cast<const ULONGLONG*>(At(image, (uint64_t)lookup + t * 8ull, 8));
      ULONGLONG* slot = static_cast<ULONGLONG*>(const_cast<void*>(At(image, (uint64_t)desc->FirstThunk + t * 8ull, 8)));
      if (!entry || !slot || *entry == 0) break;
      FARPROC real = nullptr;
      const char* fn = nullptr;
      std::string label;
      // An ordinal import keeps its low 16 bits; a name import holds the RVA of a 2-byte hint
      // followed by the name, hence the + 2.
      if (*entry & IMAGE_ORDINAL_FLAG64) {
        real = GetProcAddress(dll, reinterpret_cast<LPCSTR>((uintptr_t)(*entry & 0xffff)));
        label = "#" + std::to_string(*entry & 0xffff);
      } else {
        fn = NameAt(image, (*entry & 0x7fffffffull) + 2);
        if (!fn) return false;
        real = GetProcAddress(dll, fn);
        label = fn;
      }
      // An unresolved function leaves its slot as it was and makes the result false.
      if (!real) {
        Ev("import-missing").Add("dll", dllName).Add("fn", label).Num("error", GetLastError()).Send();
        ok = false;
        continue;
      }
      ULONGLONG value = (ULONGLONG)(uintptr_t)real;
      // A matching hook gets the real address stored for forwarding, and the slot gets the hook
      // instead.
      for (const Hook& h : kHooks) {
        if (!fn || strcmp(h.name, fn) != 0) continue;
        *h.real = reinterpret_cast<void*>(real);
        value = (ULONGLONG)(uintptr_t)h.hook;
      }
      if (!WriteSlot(slot, value)) return false;
    }
  }
  return ok;
}

typedef BOOL(WINAPI* DllEntryFn)(HINSTANCE, DWORD, LPVOID);

// What the loader does after binding: the TLS callbacks, then the entry
// point, each with process attach.
BOOL Attach(HMODULE module, const Image& image) {
  // TLS callbacks run in array order before the entry point, each with the module handle and
  // DLL_PROCESS_ATTACH.
  const IMAGE_DATA_DIRECTORY* tls = Directory(image, IMAGE_DIRECTORY_ENTRY_TLS);
  if (tls) {
    const IMAGE_TLS_DIRECTORY64* t =
        static_cast<const IMAGE_TLS_DIRECTORY64*>(At(image, tls->VirtualAddress, sizeof(IMAGE_TLS_DIRECTORY64)));
    if (t && t->AddressOfCallBacks) {
      // AddressOfCallBacks is a full address, not an RVA, so it is used as it stands; the array
      // ends at a null entry, and at most 64 callbacks run.
      PIMAGE_TLS_CALLBACK* callback = reinterpret_cast<PIMAGE_TLS_CALLBACK*>((uintptr_t)t->AddressOfCallBacks);
      for (int i = 0; i < 64 && callback[i]; ++i) callback[i](module, DLL_PROCESS_ATTACH, nullptr);
    }
  }
  DWORD entry = image.nt->OptionalHeader.AddressOfEntryPoint;
  // An image without an entry point counts as attached.
  if (!entry) return TRUE;
  return reinterpret_cast<DllEntryFn>(image.base + entry)(module, DLL_PROCESS_ATTACH, nullptr);
}

typedef const char*(WINAPI* GetErrorMsgFn)(int32_t);

void SendMessages(HMODULE module) {
  // The child's own GetProcAddress, not the hook, so this lookup makes no event.
  GetErrorMsgFn getErrorMsg = FunctionAs<GetErrorMsgFn>(GetProcAddress(module, "DALVIRE_GetErrorMsg"));
  if (getErrorMsg) {
    for (int32_t code : kCodes) {
      const char* text = getErrorMsg(code);
      Ev e("message");
      e.Num("code", code);
      if (!text) e.Num("null", 1);
      else e.Add("text", std::string(text, strnlen(text, kMaxTextBytes)));
      e.Send();
    }
  }
  // Sent even when the export is missing, so the parent always sees the end of the message list.
  Ev("messages-done").Send();
}

}  // namespace

// argv: mode, library (UTF-8 as hex), printer (hex, or "-"), entries
// (comma-separated, or "-"), value (hex), the event pipe's handle.
int ChildMain(int argc, char** argv) {
  // argv[0] is the mode: the caller passes only the six arguments after kChildCommand.
  if (argc != 6) return 1;
  // The pipe's write end, inherited from the parent, arrives as its handle value in decimal.
  g_events = reinterpret_cast<HANDLE>((uintptr_t)_strtoui64(argv[5], nullptr, 10));
  g_mode = strcmp(argv[0], "call") == 0 ? kChildCall : kChildDoctor;
  std::wstring library = WideOfUtf8(BytesOfHex(argv[1]));
  bool hasPrinter = strcmp(argv[2], "-") != 0;
  std::string printer = hasPrinter ? BytesOfHex(argv[2]) : "";
  // Probe compares against this pointer, which is also the one each entry export receives.
  g_printer = printer.c_str();
  // Hex without "0x", as RunObserved writes it.
  uint64_t value = _strtoui64(argv[4], nullptr, 16);

  // No system dialogs for critical errors, faults or missing files, so a failing child ends
  // instead of waiting for someone.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // First in the vectored chain, so the fault is reported before any other handler sees it.
  AddVectoredExceptionHandler(1, OnException);
  SetUnhandledExceptionFilter(OnUnhandled);
  Ev("start").Send();

  // Maps the image without resolving imports or calling its entry point; BindImports and Attach do
  // both next.
  HMODULE module = LoadLibraryExW(library.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  // Read at once, before an event's WriteFile can change it.
  DWORD error = GetLastError();
  Image image = {};
  if (!module || !ReadImage(module, &image)) {
    // A module that maps but is not PE32+ is reported as ERROR_BAD_EXE_FORMAT; a failed map
    // carries the loader's error.
    Ev("library").Num("ok", 0).Num("error", module ? ERROR_BAD_EXE_FORMAT : error).Send();
    Ev("done").Send();
    return 0;
  }
  if (!BindImports(image)) {
    // Any binding failure, a missing DLL or function or a malformed table alike, is reported as
    // ERROR_MOD_NOT_FOUND; details went out as import-missing events.
    Ev("library").Num("ok", 0).Num("error", ERROR_MOD_NOT_FOUND).Send();
    Ev("done").Send();
    return 0;
  }
  Ev("library").Num("ok", 1).Num("error", 0).Send();
  // Sent before the calls, so a fault in a TLS callback or the entry point falls between
  // "attach-begin" and "attach".
  Ev("attach-begin").Send();
  BOOL attached = Attach(module, image);
  Ev("attach").Num("ok", attached != 0).Send();
  if (!attached) {
    Ev("done").Send();
    return 0;
  }

  // Names of absent exports, comma-joined, empty when all seven are found;
  // "SetChildInfo,DALVIRE_FixSetting" when just those two are absent.
  std::string missing;
  const char* const all[7] = {"SetChildInfo",          "DALVIRE_GetErrorMsg",        "DALVIRE_SettingExport",
                              "DALVIRE_SettingImport", "DALVIRE_PersonalInfoImport", "DALVIRE_DefaultSetting",
                              "DALVIRE_FixSetting"};
  for (const char* name : all)
    if (!GetProcAddress(module, name)) missing += (missing.empty() ? "" : ",") + std::string(name);
  Ev("exports").Add("missing", missing).Send();

  // The doctor's own rule for the data file's path, on the module the
  // system loaded: what the DLL ought to open.
  char path[3 * 259 + 1];
  // With built zero the path is sent empty.
  int built = BuildDataFilePath(module, path);
  Ev("expect-datafile").Num("built", built).Add("path", built ? path : "").Send();

  // Messages come before any entry call, and even with no printer.
  SendMessages(module);

  // Entries are called only when both a printer and a list were given.
  if (hasPrinter && strcmp(argv[3], "-") != 0) {
    std::string entries = argv[3];
    size_t from = 0;
    // Splits on commas, "<=" so a trailing empty item is kept: "a,b" gives "a" then "b", "a,"
    // gives "a" then "", and an empty name is reported as export-missing.
    while (from <= entries.size()) {
      size_t to = entries.find(',', from);
      if (to == std::string::npos) to = entries.size();
      std::string name = entries.substr(from, to - from);
      from = to + 1;
      EntryFn fn = FunctionAs<EntryFn>(GetProcAddress(module, name.c_str()));
      if (!fn) {
        Ev("export-missing").Add("name", name).Send();
        continue;
      }
      g_companion = nullptr;
      g_entryName.clear();
      Ev("export-begin").Add("name", name).Send();
      // Every entry gets the same printer pointer and value, the value cut to pointer width.
      int32_t result = fn(g_printer, (uintptr_t)value);
      Ev("export-end").Add("name", name).Num("result", result).Send();
    }
  }
  // The parent marks the run finished on this event, so it must precede the termination below.
  Ev("done").Send();
  // Nothing of the watched DLL runs on the way out: it was never attached
  // through the loader.
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}

// ---- the parent's side

std::string Event::Get(const std::string& key) const {
  // An absent key reads as empty, the same as a key sent with an empty value.
  auto it = values.find(key);
  return it == values.end() ? "" : it->second;
}

long long Event::Number(const std::string& key, long long otherwise) const {
  auto it = values.find(key);
  if (it == values.end() || it->second.empty()) return otherwise;
  // Base 0 reads both the decimal of Num and the "0x" hex of Hex; an absent or empty key gives
  // `otherwise`.
  return _strtoi64(it->second.c_str(), nullptr, 0);
}

std::string HexText(uint64_t value, int digits) {
  char text[32];
  // `digits` is the minimum width after "0x": 31 with 0 gives "0x1f", with 8 "0x0000001f".
  snprintf(text, sizeof text, "0x%0*llx", digits, (unsigned long long)value);
  return text;
}

std::string Unescaped(const std::string& text) { return Decoded(text); }

namespace {

Event ParseEvent(const std::string& line) {
  Event event;
  // The kind is everything before the first space, the whole line when there is none.
  size_t space = line.find(' ');
  event.kind = line.substr(0, space);
  while (space != std::string::npos) {
    size_t next = line.find(' ', space + 1);
    std::string item = line.substr(space + 1, next == std::string::npos ? std::string::npos : next - space - 1);
    size_t eq = item.find('=');
    // Items without '=' are skipped and a repeated key keeps its last value; "message code=3
    // text=a%20b" gives kind "message", code "3", text "a b".
    if (eq != std::string::npos) event.values[item.substr(0, eq)] = Decoded(item.substr(eq + 1));
    space = next;
  }
  return event;
}

std::wstring OwnPath() {
  std::vector<wchar_t> path(32768);
  // A return equal to the buffer size means the path was cut, so it counts as failure, and
  // RunObserved then fails before starting.
  DWORD n = GetModuleFileNameW(nullptr, path.data(), (DWORD)path.size());
  if (n == 0 || n >= path.size()) return L"";
  return std::wstring(path.data(), n);
}

// Widens byte by byte, which holds for the ASCII hex, words and numbers it is used on.
std::wstring WideAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

ChildEnd RunObserved(const std::string& library, ChildMode mode, const std::string* printer,
                     const std::vector<std::string>& entries, uint64_t value, unsigned timeoutSeconds,
                     const std::function<void(const Event&)>& onEvent) {
  ChildEnd end;
  // Handles made with these attributes are inheritable, so the child receives the pipe's write
  // end.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr, childOut = nullptr;
  PROCESS_INFORMATION process = {};
  std::wstring self = OwnPath();
  if (self.empty() || !CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    end.startError = GetLastError();
    return end;
  }
  // Only the write end goes to the child; the read end stays with the parent.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // What the child and the companion print goes to our standard error, so
  // that a report on standard output stays whole.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err && err != INVALID_HANDLE_VALUE)
    DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), &childOut, 0, TRUE, DUPLICATE_SAME_ACCESS);

  std::string joined;
  for (const std::string& e : entries) joined += (joined.empty() ? "" : ",") + e;
  // Example: "<self>" __observe call x… x… a,b 1f 1234, with "-" for no printer or no entries and
  // the value as hex without "0x".
  std::wstring command = L"\"" + self + L"\" " + WideAscii(kChildCommand) + L" " +
                         (mode == kChildCall ? L"call" : L"doctor") + L" " + WideAscii(HexBytes(library)) + L" " +
                         (printer ? WideAscii(HexBytes(*printer)) : L"-") + L" " +
                         (joined.empty() ? L"-" : WideAscii(joined)) + L" " + WideAscii(HexText(value, 0).substr(2)) +
                         L" " + WideAscii(std::to_string((uintptr_t)writeEnd));
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = start.hStdError = childOut;
  // CreateProcessW may write to its command line, so it gets a modifiable copy with its NUL.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  // TRUE passes the pipe's write end and childOut on to the child.
  end.started = CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                               &process) != 0;
  if (!end.started) end.startError = GetLastError();
  // Closes the parent's copy of the write end, so the pipe's write side belongs to the child
  // alone.
  CloseHandle(writeEnd);
  if (childOut) CloseHandle(childOut);

  if (end.started) {
    // Example: a timeoutSeconds of 0 makes the deadline now, so the child is ended on the first
    // pass that finds no data while it still runs.
    ULONGLONG deadline = GetTickCount64() + (ULONGLONG)timeoutSeconds * 1000;
    std::string pending;
    bool gone = false;
    for (;;) {
      DWORD available = 0;
      // Peeking first keeps ReadFile from blocking when no bytes wait; a closed pipe reads as not
      // open and falls through to the process checks.
      bool open = PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) != 0;
      if (open && available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (ReadFile(readEnd, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr) && got) {
          pending.append(buffer, got);
          size_t cut;
          // Each complete line is one event; a line still without its newline waits in pending for
          // the next read and is dropped if the loop ends first.
          while ((cut = pending.find('\n')) != std::string::npos) {
            Event event = ParseEvent(pending.substr(0, cut));
            pending.erase(0, cut + 1);
            if (event.kind == "done") end.finished = true;
            if (event.kind == "crash") {
              end.crashed = true;
              end.exceptionCode = event.Get("code");
              end.faultModule = event.Get("module");
              end.faultOffset = event.Get("offset");
            }
            onEvent(event);
          }
          // After data the pipe is checked again at once, so the loop waits on the process only
          // when the pipe is empty.
          continue;
        }
      }
      if (gone) break;
      if (WaitForSingleObject(process.hProcess, 15) == WAIT_OBJECT_0) {
        gone = true;  // one more pass reads what is left
        continue;
      }
      // On timeout the child is ended and waited for up to 5 seconds, and gone makes the next
      // empty pass the last.
      if (GetTickCount64() >= deadline) {
        TerminateProcess(process.hProcess, ERROR_TIMEOUT);
        WaitForSingleObject(process.hProcess, 5000);
        end.timedOut = true;
        gone = true;
      }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    end.exitCode = code;
    // Without done, a crash event or a timeout, the exit code decides: error severity counts as a
    // crash, anything else as an early exit.
    if (!end.finished && !end.timedOut && !end.crashed) {
      // An exception our filter could not tell (a broken stack) still ends
      // the process with its code.
      if ((code & 0xC0000000u) == 0xC0000000u) {
        end.crashed = true;
        // Eight digits, so a status such as 0xC0000005 reads as "0xc0000005".
        end.exceptionCode = HexText(code, 8);
      } else {
        end.exited = true;
      }
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return end;
}

}  // namespace host

/*
 * Gives qdf the same file operations on Windows through the wide-character API, turning each UTF-8
 * path into UTF-16 at the call. Inputs must be disk files, not directories, consoles or pipes, and
 * are read whole up to 64 MiB. An output is written to a new file beside the target, named from
 * the process id and an attempt number, then moved over the target with its attributes carried
 * across. Consoles, NUL and pipes are written in place. Other programs are never run: RunFilter
 * and FindProgram report RUN_UNSUPPORTED.
 */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/unicode.h"
#include "tools/qdf/fileio.h"
#include "tools/qdf/winargs.h"

namespace {

const size_t kInputLimit = 64u << 20;  // sources are small; this keeps a wrong argument harmless

// The first call counts UTF-16 units and the second fills them in. Empty input skips the second
// call and gives an empty string.
std::wstring Wide(const std::string& utf8) {
  size_t n = Utf8ToUtf16(utf8.data(), utf8.size(), nullptr, 0, UNICODE_REPLACE);
  std::wstring wide(n, L'\0');
  if (n) Utf8ToUtf16(utf8.data(), utf8.size(), reinterpret_cast<Utf16Unit*>(&wide[0]), n, UNICODE_REPLACE);
  return wide;
}

// The default argument reads GetLastError when the call is made, so a caller that makes other
// calls first must save the code and pass it, as Replace does.
std::string Reason(DWORD code = GetLastError()) {
  wchar_t* text = 0;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           0, code, 0, reinterpret_cast<wchar_t*>(&text), 0, 0);
  std::string reason = n ? WideToUtf8(std::wstring(text, n)) : std::string();
  if (text) LocalFree(text);
  // Strips trailing line ends, periods and spaces: "Access is denied.\r\n" becomes "Access is
  // denied". With no text at all, code 5 reads "system error 5".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' ||
                             reason.back() == ' '))
    reason.pop_back();
  return reason.empty() ? "system error " + std::to_string(code) : reason;
}

// A file that exists must be a regular disk file: no directory, console,
// device or pipe.
bool RegularHandle(HANDLE h, std::string* error) {
  if (GetFileType(h) != FILE_TYPE_DISK) {
    *error = "it is a device or a pipe, not a regular file";
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // If the information cannot be read, the handle is accepted, because only a confirmed directory
  // is refused.
  if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = "it is a directory, not a regular file";
    return false;
  }
  return true;
}

HANDLE OpenRegular(const std::string& path, std::string* error) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // CreateFileW without FILE_FLAG_BACKUP_SEMANTICS fails on a directory, so a directory is told
  // apart by its attributes before the open.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = "it is a directory, not a regular file";
    return INVALID_HANDLE_VALUE;
  }
  // The share modes let other processes keep reading and writing the file while it is open here.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) {
    *error = Reason();
    return h;
  }
  if (!RegularHandle(h, error)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// There is no size hint, and the same 64 MiB cap applies.
bool ReadAll(HANDLE h, std::string* data, std::string* error) {
  data->clear();
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &got, 0)) {
      // A pipe whose writer has closed reports this error instead of a zero-byte read.
      if (GetLastError() == ERROR_BROKEN_PIPE) return true;  // the writer of a pipe ended
      *error = Reason();
      return false;
    }
    if (got == 0) return true;
    data->append(buffer, got);
    if (data->size() > kInputLimit) {
      *error = "larger than 64 MiB";
      return false;
    }
  }
}

bool CheckTarget(const std::string& target, std::string* error) {
  DWORD attributes = GetFileAttributesW(Wide(target).c_str());
  // A target that does not exist is fine: the new file is simply moved into place.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *error = "it is a directory; only a regular file is replaced";
    return false;
  }
  // Access 0 opens the target only to ask its type, so no read or write rights are needed.
  HANDLE h = CreateFileW(Wide(target).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) return true;  // the rename says what is wrong
  bool disk = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  if (!disk) *error = "it is a device; only a regular file is replaced";
  return disk;
}

// Where the file name starts: after the drive and the directory.
size_t NameStart(const std::string& path) {
  PathParts parts;
  // The length passed includes the terminating NUL.
  SplitPath(path.c_str(), path.size() + 1, &parts);
  return parts.drive + parts.dir;
}

std::string DirectoryOf(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string BaseOf(const std::string& path) { return path.substr(NameStart(path)); }

bool IsDirect(const std::string& target) {
  // FILE_TYPE_CHAR covers consoles and NUL. A target that cannot be opened counts as a file and
  // takes the replace path.
  HANDLE h = CreateFileW(Wide(target).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// A console, NUL or a pipe takes the bytes as they are.
bool OpenDirect(const std::string& target, intptr_t* handle, std::string* error) {
  // OPEN_EXISTING neither creates nor truncates, so the device or pipe must already be there.
  HANDLE h = CreateFileW(Wide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) {
    *error = Reason();
    return false;
  }
  *handle = reinterpret_cast<intptr_t>(h);
  return true;
}

bool WriteDirect(const std::string& target, const void* data, size_t size, std::string* error) {
  HANDLE h = CreateFileW(Wide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) {
    *error = Reason();
    return false;
  }
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  // Writes in pieces of at most kOutputChunk bytes. A failure or a zero-byte write ends the loop,
  // with the reason kept.
  while (ok && size > 0) {
    DWORD chunk = size > kOutputChunk ? (DWORD)kOutputChunk : (DWORD)size, written = 0;
    ok = WriteFile(h, p, chunk, &written, 0) && written > 0;
    if (!ok) *error = Reason();
    p += written;
    size -= written;
  }
  CloseHandle(h);
  return ok;
}

bool Create(const std::string& target, std::string* temp, intptr_t* handle, std::string* error) {
  // ".NAME.qdf-PID-N", or ".qdf-PID-N" where the name leaves no room (255 UTF-16 units).
  const std::string base = BaseOf(target);
  // 32 UTF-16 units are kept free for ".", ".qdf-", the process id, "-" and the attempt number.
  const bool room = Wide(base).size() + 32 <= 255;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // For target "C:\out\x.qdf" in process 4242, the first try is "C:\out\.x.qdf.qdf-4242-0".
    std::string name = DirectoryOf(target) + (room ? "." + base : std::string()) + ".qdf-" +
                       std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
    // CREATE_NEW fails when the name exists. Share mode 0 lets no one else open the file while qdf
    // holds it.
    HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (h != INVALID_HANDLE_VALUE) {
      *temp = name;
      *handle = reinterpret_cast<intptr_t>(h);
      return true;
    }
    // Only a name that is taken leads to the next attempt; any other error ends the search at
    // once.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  *error = "cannot create a temporary file beside it: " + Reason();
  return false;
}

bool Write(intptr_t handle, const void* data, size_t size, std::string* error) {
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle), data, (DWORD)size, &written, 0)) {
    *error = Reason();
    return false;
  }
  // A single WriteFile is made, so a short write counts as an error.
  if (written != size) {
    *error = "only " + std::to_string(written) + " of " + std::to_string(size) + " bytes were written";
    return false;
  }
  return true;
}

// FlushFileBuffers writes the data through to the disk, which is why Sync has nothing left to do.
bool Flush(intptr_t handle, std::string* error) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) return true;
  *error = Reason();
  return false;
}

bool Sync(intptr_t, std::string*) { return true; }  // FlushFileBuffers already reached the disk

bool Close(intptr_t handle, std::string* error) {
  if (CloseHandle(reinterpret_cast<HANDLE>(handle))) return true;
  *error = Reason();
  return false;
}

// A read-only target stays read-only: the new file takes its attributes. A
// read-only file cannot be replaced, so the attribute moves to the new file
// first and comes back to the old one when the move fails.
bool Replace(const std::string& temp, const std::string& target, std::string* error) {
  const std::wstring wideTarget = Wide(target), wideTemp = Wide(temp);
  DWORD old = GetFileAttributesW(wideTarget.c_str());
  // These four attributes move from the old file to the new one; others, such as the directory or
  // compressed bits, do not.
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
  if (old != INVALID_FILE_ATTRIBUTES && (old & kept)) SetFileAttributesW(wideTemp.c_str(), old & kept);
  if (readOnly) SetFileAttributesW(wideTarget.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed.
  if (MoveFileExW(wideTemp.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  // The code is saved before SetFileAttributesW can overwrite the last error.
  DWORD code = GetLastError();
  if (readOnly) SetFileAttributesW(wideTarget.c_str(), old);
  SetFileAttributesW(wideTemp.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that it can be removed
  *error = "cannot move the temporary file over it: " + Reason(code);
  return false;
}

void Remove(const std::string& temp) { DeleteFileW(Wide(temp).c_str()); }

const OutputCalls kSystemCalls = {Create,      Write,    Flush,       Sync,      Close, Replace,
                                  Remove,      CheckTarget, IsDirect, WriteDirect, OpenDirect};

}  // namespace

const OutputCalls& SystemOutputCalls() { return kSystemCalls; }

bool ReadInput(const std::string& path, std::string* data, std::string* error) {
  // Standard input is read with no type check.
  if (IsStandardStream(path)) return ReadAll(GetStdHandle(STD_INPUT_HANDLE), data, error);
  HANDLE h = OpenRegular(path, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = ReadAll(h, data, error);
  CloseHandle(h);
  return ok;
}

bool CheckReadableFile(const std::string& path, std::string* error) {
  HANDLE h = OpenRegular(path, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool IdentifyFile(const std::string& path, FileIdentity* identity) {
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  identity->volume = info.dwVolumeSerialNumber;
  // The two halves form one 64-bit number: high 1 and low 2 give 0x100000002.
  identity->index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  return true;
}

bool WriteStandardOutput(const void* data, size_t size) {
  return fwrite(data, 1, size, stdout) == size && fflush(stdout) == 0;
}

bool WriteStandardText(const std::string& utf8) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console, so failure means output is redirected to a file or
  // pipe.
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) {
    // Redirected: UTF-8 bytes, with the line ends a Windows text file has.
    std::string crlf;
    // One sixteenth of the size is reserved for the added carriage returns.
    crlf.reserve(utf8.size() + utf8.size() / 16);
    for (char c : utf8) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    return WriteStandardOutput(crlf.data(), crlf.size());
  }
  // Bytes still buffered in stdout are sent first, so they appear before this text.
  fflush(stdout);
  std::wstring wide = Wide(utf8);
  DWORD written = 0;
  // WriteConsoleW takes UTF-16, so characters show whatever code page the console uses. Empty text
  // succeeds without a call.
  return wide.empty() || (WriteConsoleW(out, wide.data(), (DWORD)wide.size(), &written, 0) && written == wide.size());
}

void PrepareFileIo() {
  // Binary mode stops the C runtime from translating line ends, so the data bytes pass unchanged;
  // WriteStandardText adds CR LF itself where it is wanted.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
}

// qdf.exe draws no pictures itself: check --dot writes the graph, and
// Graphviz's dot -Tsvg can be run on it by hand.
RunResult RunFilter(const std::vector<std::string>&, const std::string&, std::string*, std::string* error) {
  *error = "qdf.exe does not run other programs";
  return RUN_UNSUPPORTED;
}

// Lets callers refuse --svg before any work is done.
RunResult FindProgram(const std::string&) { return RUN_UNSUPPORTED; }

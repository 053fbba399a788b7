// What tramole-host learns about files, this process and the system, all by
// wide calls on UTF-8 paths (converted by platform's helpers): a file's size
// (64 bits), SHA-256, version and build id, its PE headers, the machine of
// this process, the code pages and the printers.
#ifndef TRAMOLE_TOOLS_HOST_SYSTEM_FACTS_H
#define TRAMOLE_TOOLS_HOST_SYSTEM_FACTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/host/pe_image.h"

namespace host {

// A UTF-8 path as UTF-16 for the wide calls; empty when it is not valid
// UTF-8 or longer than the system's path limit.
std::wstring WidePathOf(const std::string& path);
// UTF-16 as UTF-8; an unpaired surrogate gives "".
std::string Utf8Of(const wchar_t* wide, size_t units);
std::string Utf8Of(const std::wstring& wide);

// LoadLibraryW of a UTF-8 full path.
void* LoadLibraryUtf8(const std::string& path);

// The PE headers and imports of the file at `path`, read in place (no
// size limit); false with the system's error when it cannot be opened.
bool ReadPeFile(const std::string& path, PeImage* image, uint64_t* size, uint32_t* error);

// The version resource: "a.b.c.d" or "", and the "BuildId" string of
// StringFileInfo 040904b0 or "" when the file carries none.
struct VersionInfo {
  std::string version;
  std::string buildId;
};
VersionInfo VersionInfoOf(const std::string& path);
// The build id for a report: the id, or the named warning for its absence.
std::string BuildIdText(const VersionInfo& info);
extern const char kNoBuildId[];

// Size and SHA-256 of a whole file; false with the system's error.
bool HashFile(const std::string& path, uint64_t* size, std::string* sha256, uint32_t* error);

// Full path of this program, UTF-8; "" when the system gives none whole.
std::string OwnPath();

// The machine this process runs as (x64 or ARM64 builds of the host).
uint16_t ProcessMachine();
// "" when a process of this host's machine can load `image`; otherwise the
// sentence that names the mismatch, for `what` ("the companion",
// "TRAMOLEW.dll").
std::string ArchitectureMismatch(const PeImage& image, const std::string& what);

// Text of control characters and bytes that are not UTF-8 as \xNN: what
// the text report shows of any string from a file or the system.
std::string TextSafe(const std::string& text);

// The directory part of a path with its trailing separator (platform's
// split), or "" when it has none.
std::string DirectoryOf(const std::string& path);
// UTF-8 text as UTF-16; "" when it is not valid UTF-8.
std::wstring WideTextOf(const std::string& text);
// A JSON string literal whose bytes that are not UTF-8 read \\xNN.
std::string JsonText(const std::string& text);

// A printer as the spooler lists it, UTF-8.
struct PrinterEntry {
  std::string name;
  std::string driver;
  std::string port;
};
// Printers the spooler lists (local and connections); false with the
// system's error when it cannot list them.
bool ListPrinters(std::vector<PrinterEntry>* printers, uint32_t* error);
bool ListPrinters(std::vector<std::string>* names, uint32_t* error);
// The names in `names` nearest to `wanted` (case aside), at most `count`.
std::vector<std::string> NearestNames(const std::string& wanted, const std::vector<std::string>& names,
                                      size_t count);

}  // namespace host

#endif

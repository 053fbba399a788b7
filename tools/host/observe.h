// Watching the real TRAMOLEW.dll from a child process. The child (this
// program, started with the hidden command kChildCommand) loads the DLL,
// binds its imports itself so that the loader, printer and file calls
// reach hooks first, and reports every step as one event line on a pipe
// the moment it happens. The parent reads the events with a time limit,
// so a DllMain or an entry point that hangs, ends the process or crashes
// still leaves everything before it.
#ifndef TRAMOLE_TOOLS_HOST_OBSERVE_H
#define TRAMOLE_TOOLS_HOST_OBSERVE_H

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace host {

// The hidden command; never shown in the usage text.
extern const char kChildCommand[];

// One event: its kind and its values, all UTF-8 (raw bytes of an ANSI
// argument are given again, percent-encoded, under "raw").
struct Event {
  std::string kind;
  std::map<std::string, std::string> values;
  std::string Get(const std::string& key) const;
  long long Number(const std::string& key, long long otherwise = -1) const;
};

// What the child was asked to do.
enum ChildMode { kChildDoctor, kChildCall };

// The value the doctor passes and the result its probe gives: both need
// all 64 and 32 bits, so that a cut or a substitution shows.
const uint64_t kProbeValue = 0xF0E1D2C3B4A59687ull;
const int32_t kProbeResult = 0x5EA1C0DE;

// How the child ended.
struct ChildEnd {
  bool started = false;   // the child process was created
  uint32_t startError = 0;
  bool finished = false;  // it reported "done"
  bool timedOut = false;  // stopped by us after the time limit
  bool exited = false;    // it ended on its own, without "done"
  uint32_t exitCode = 0;
  bool crashed = false;   // an exception nobody handled
  std::string exceptionCode, faultModule, faultOffset;  // when crashed
};

// Runs the child for `library` (full path, UTF-8) and the printer's bytes
// as the host gives them. `entries` are the exports to call ("" none).
// Calls `onEvent` for each event as it arrives. `timeoutSeconds` bounds
// the whole run.
ChildEnd RunObserved(const std::string& library, ChildMode mode, const std::string* printer,
                     const std::vector<std::string>& entries, uint64_t value, unsigned timeoutSeconds,
                     const std::function<void(const Event&)>& onEvent);

// The child's side: argv after kChildCommand. Returns its exit code.
int ChildMain(int argc, char** argv);

// "0x%08x" of an exception code, and "module+0xoffset" of an address.
std::string HexText(uint64_t value, int digits);

// Percent-decoding of a raw value, for byte comparisons.
std::string Unescaped(const std::string& text);

}  // namespace host

#endif

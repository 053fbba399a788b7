// Cost under Wine of loading TRAMOLEW.dll and getting its first text, beside
// its peer on Windows: LoadLibraryEx of a message-table DLL holding the same
// 17 texts (built with windmc) and FormatMessage of the first.
//
//   tramole_wine_load_bench DLL MESSAGE_TABLE_DLL [ROUNDS [LOADS]]
//
// Each load is undone before the next (FreeLibrary), so every round loads
// afresh. Rounds alternate which side goes first. The spooler library, which
// TRAMOLEW.dll imports and a printing host has loaded anyway, stays loaded
// throughout, so that neither side pays for it.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/wine/timing.h"
#include "tests/support/qdf_builder.h"
#include "tests/wine/wine_support.h"

namespace {

using bench::Median;
using bench::Now;

typedef const char*(WINAPI* GetErrorMsgFn)(int32_t code);

const char kRoot[] = "C:\\tramole load bench\\";

// The message-table text of `id` without the line end the table stores, or
// "" when there is none.
std::string TableText(HMODULE table, DWORD id) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, table, id, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
  return std::string(text, n);
}

// Seconds per load of the library and its first text; -1 on a failure.
double TimeLibrary(const std::string& dll, int loads) {
  double start = Now();
  for (int i = 0; i < loads; ++i) {
    HMODULE library = LoadLibraryA(dll.c_str());
    GetErrorMsgFn get = library ? reinterpret_cast<GetErrorMsgFn>(reinterpret_cast<void*>(
                                      GetProcAddress(library, "DALVIRE_GetErrorMsg")))
                                : nullptr;
    const char* text = get ? get(0) : nullptr;
    if (library) FreeLibrary(library);
    if (!text || !*text) return -1;
  }
  return (Now() - start) / loads;
}

// Seconds per load of the message table and its first text; -1 on a failure.
double TimeTable(const std::string& table, int loads) {
  double start = Now();
  for (int i = 0; i < loads; ++i) {
    HMODULE module = LoadLibraryExA(table.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char text[512];
    DWORD n = module ? FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, 0, 0,
                                      text, sizeof text, nullptr)
                     : 0;
    if (module) FreeLibrary(module);
    if (n == 0) return -1;
  }
  return (Now() - start) / loads;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    fprintf(stderr, "usage: tramole_wine_load_bench DLL MESSAGE_TABLE_DLL [ROUNDS [LOADS]]\n");
    return 2;
  }
  int rounds = argc > 3 ? atoi(argv[3]) : 30;
  int loads = argc > 4 ? atoi(argv[4]) : 100;
  if (rounds < 2 || loads < 1) {
    fprintf(stderr, "tramole_wine_load_bench: ROUNDS must be 2 or more, LOADS 1 or more\n");
    return 2;
  }
  const std::string dll = std::string(kRoot) + "TRAMOLEW.dll";
  const std::string table = std::string(kRoot) + "MESSAGES.DLL";
  std::vector<QdfMessage> messages = TypicalMessages();
  if (!wine::CopyTo(wine::HostPath(argv[1]), dll) || !wine::CopyTo(wine::HostPath(argv[2]), table) ||
      !wine::WriteBytes(std::string(kRoot) + "TRAMOLED.QDF", BuildMessageFile(messages).bytes)) {
    fprintf(stderr, "tramole_wine_load_bench: cannot set up %s\n", kRoot);
    return 1;
  }
  HMODULE spooler = LoadLibraryA("winspool.drv");

  // Both sides must hold the same texts, or the ratio compares other work.
  HMODULE library = LoadLibraryA(dll.c_str());
  HMODULE module = LoadLibraryExA(table.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  GetErrorMsgFn get = library ? reinterpret_cast<GetErrorMsgFn>(reinterpret_cast<void*>(
                                    GetProcAddress(library, "DALVIRE_GetErrorMsg")))
                              : nullptr;
  if (!get || !module) {
    fprintf(stderr, "tramole_wine_load_bench: cannot load %s or %s\n", dll.c_str(), table.c_str());
    return 1;
  }
  int mismatches = 0;
  for (size_t id = 0; id < messages.size(); ++id) {
    std::string ours = get(id < 16 ? (int32_t)id : -1), theirs = TableText(module, (DWORD)id);
    if (ours != messages[id].text || theirs != messages[id].text) {
      fprintf(stderr, "tramole_wine_load_bench: message %u: got \"%s\" from the library and \"%s\" from the table, "
                      "expected \"%s\"\n", (unsigned)id, ours.c_str(), theirs.c_str(), messages[id].text.c_str());
      ++mismatches;
    }
  }
  FreeLibrary(library);
  FreeLibrary(module);
  if (mismatches) return 1;

  // Warm up both: the file cache and Wine's first use of each path.
  if (TimeLibrary(dll, 20) < 0 || TimeTable(table, 20) < 0) {
    fprintf(stderr, "tramole_wine_load_bench: a load failed\n");
    return 1;
  }
  bench::Rounds r;
  if (!bench::AlternateRounds(
          rounds, [&] { return TimeLibrary(dll, loads); }, [&] { return TimeTable(table, loads); }, &r)) {
    fprintf(stderr, "tramole_wine_load_bench: a load failed\n");
    return 1;
  }
  if (spooler) FreeLibrary(spooler);
  double ratio = Median(r.ratios);
  printf("loads: %d rounds of %d loads each, each the load and the first text, then the release\n", rounds, loads);
  printf("  TRAMOLEW.dll (LoadLibrary, DALVIRE_GetErrorMsg(0))          median round %8.2f us/load\n",
         Median(r.ours) * 1e6);
  printf("  message-table DLL (LoadLibraryEx as data file, FormatMessage) median round %8.2f us/load\n",
         Median(r.theirs) * 1e6);
  printf("  ratio library/message table %.3f (median of the rounds)\n", ratio);
  printf("#tsv wine_load_over_message_table\t%.4g\tx\t-\tmedian of %d rounds\n", ratio, rounds);
  return 0;
}

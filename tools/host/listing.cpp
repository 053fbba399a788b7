#include "tools/host/listing.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "tools/host/codepages.h"
#include "tools/host/system_facts.h"
#include "tramolew.h"

namespace host {

namespace {

// Standard output is a console (not a file or a pipe).
bool OnConsole(HANDLE out) {
  DWORD mode = 0;
  return GetConsoleMode(out, &mode) != 0;
}

// UTF-8 of our own lines, as the console shows it or as bytes.
void Put(HANDLE out, bool console, const std::string& utf8) {
  fflush(stdout);
  if (console) {
    std::wstring wide = WideTextOf(utf8);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), (DWORD)wide.size(), &written, nullptr);
  } else {
    fwrite(utf8.data(), 1, utf8.size(), stdout);
  }
}

// A text of the library: decoded from `codepage` onto a console, its raw
// bytes otherwise. False when the bytes are not text of that code page.
bool PutText(HANDLE out, bool console, const char* text, uint32_t codepage) {
  size_t size = strlen(text);
  int n = size == 0 ? 0 : MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, text, (int)size, nullptr, 0);
  bool decodes = size == 0 || n > 0;
  fflush(stdout);
  if (console && decodes && n > 0) {
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, text, (int)size, &wide[0], n);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), (DWORD)wide.size(), &written, nullptr);
  } else if (console && !decodes) {
    // Shown as the bytes they are, so nothing passes for a real text.
    Put(out, true, TextSafe(std::string(text, size)));
  } else {
    fwrite(text, 1, size, stdout);
  }
  return decodes;
}

}  // namespace

bool ListTexts(const std::string& libraryPath, GetErrorMsgFn getErrorMsg) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  bool console = OnConsole(out);
  std::string dataFile = DirectoryOf(libraryPath) + TRAMOLEW_DATA_FILE_NAME;
  std::wstring wide = WidePathOf(dataFile);
  DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  bool present = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  CodePageFacts facts = CodePagesOf(dataFile);
  Put(out, console, "library:   " + TextSafe(libraryPath) + "\n");
  Put(out, console, "data file: " + TextSafe(dataFile) +
                        (present ? " (present)\n" : " (missing: every text is empty)\n"));
  Put(out, console, "code page: " + CodePageName(facts.used) +
                        (facts.recorded ? " (recorded by the data file)" : " (this system's ANSI code page)") +
                        "; system ANSI code page " + CodePageName(facts.ansi) + "\n");
  for (const std::string& w : facts.warnings) Put(out, console, "warning: " + w + "\n");
  const int32_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1, 16, 17, INT_MAX};
  std::vector<std::string> undecoded;
  for (int32_t code : codes) {
    const char* text = getErrorMsg(code);
    char number[16];
    snprintf(number, sizeof number, "%11ld  ", (long)code);
    Put(out, console, number);
    if (text) {
      Put(out, console, "\"");
      if (!PutText(out, console, text, facts.used)) undecoded.push_back(std::to_string(code));
      Put(out, console, "\"");
    } else {
      Put(out, console, "(null pointer)");
    }
    if (code < 0 || code > 15) Put(out, console, "  [outside 0..15: fallback]");
    Put(out, console, "\n");
  }
  for (const std::string& code : undecoded)
    Put(out, console, "warning: the text of code " + code + " is not text of code page " +
                          std::to_string(facts.used) + ": it is shown as its bytes\n");
  fflush(stdout);
  return undecoded.empty();
}

}  // namespace host

// The code page a data file's texts are in, against the system's ANSI code
// page: what `list`, the doctor's datafile step and the support bundle say
// about it, in words.
#ifndef TRAMOLE_TOOLS_HOST_CODEPAGES_H
#define TRAMOLE_TOOLS_HOST_CODEPAGES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace host {

struct Step;

struct CodePageFacts {
  bool recorded = false;  // the data file records its code page
  uint32_t recordedCodePage = 0;
  uint32_t ansi = 0;      // this system's ANSI code page (GetACP)
  uint32_t oem = 0;       // and its OEM code page
  uint32_t used = 0;      // the one its texts are decoded in: the recorded one, else `ansi`
  std::vector<std::string> warnings;  // each a named finding, in words
  bool mismatch = false;  // recorded and not the system's
};

// The facts for the data file at `dataFilePath` (UTF-8); a file that cannot
// be read records nothing.
CodePageFacts CodePagesOf(const std::string& dataFilePath);

// "1251 (Cyrillic)", or the number alone for a code page not named here.
std::string CodePageName(uint32_t codepage);

// The doctor's datafile step: the code pages as fields; a mismatch fails
// the step, a file that records none gets a warning.
void AddCodePageFindings(const std::string& dataFilePath, Step* step);
// The same from facts read before.
void AddCodePageFindings(const CodePageFacts& facts, Step* step);

}  // namespace host

#endif

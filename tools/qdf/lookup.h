// What DALVIRE_GetErrorMsg returns for codes, asked of the library itself
// after it loaded a data file (qdf show).
#ifndef TRAMOLE_TOOLS_QDF_LOOKUP_H
#define TRAMOLE_TOOLS_QDF_LOOKUP_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// What DALVIRE_GetErrorMsg returns for a code, and which rule gave it.
struct LookupResult {
  int32_t code = 0;
  std::string text;
  int entry = -1;     // table entry whose text came back, -1 for the constant empty text
  std::string rule;   // in words
};

// Loads the file with the library's LoadErrorMessages, asks
// DALVIRE_GetErrorMsg for each code, then frees the table.
std::vector<LookupResult> LookUpCodes(const std::string& path, const std::vector<int32_t>& codes);
// The same for a file's bytes, which the library reads as the image of an
// open file (its ReadErrMsgSection); nothing is opened.
std::vector<LookupResult> LookUpCodesInImage(const uint8_t* data, size_t size, const std::vector<int32_t>& codes);

#endif

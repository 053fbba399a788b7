/*
 * Tells which text DALVIRE_GetErrorMsg gives for each code, and by which rule. Both entry points
 * free any loaded table, load one from a path or from bytes in memory, then ask LookUpLoaded,
 * which frees the table again. Nothing stays loaded between calls.
 */
#include "tools/qdf/lookup.h"

#include <string.h>

#include "datafile/datafile.h"
#include "messages/messages.h"

namespace {

std::vector<LookupResult> LookUpLoaded(const std::vector<int32_t>& codes);

}  // namespace

std::vector<LookupResult> LookUpCodes(const std::string& path, const std::vector<int32_t>& codes) {
  FreeErrorMessages();
  LoadErrorMessages(path.c_str());
  return LookUpLoaded(codes);
}

std::vector<LookupResult> LookUpCodesInImage(const uint8_t* data, size_t size, const std::vector<int32_t>& codes) {
  FreeErrorMessages();
  // DataFileWrapImage takes a 32-bit size, so a larger image is not loaded, and every code is
  // asked of the freed table.
  if (size <= 0xFFFFFFFFu) {
    DataFile file;
    DataFileWrapImage(&file, data, (uint32_t)size);
    ReadErrMsgSection(&file);
  }
  return LookUpLoaded(codes);
}

namespace {

// Asks DALVIRE_GetErrorMsg for each code of the table as loaded, then frees it.
std::vector<LookupResult> LookUpLoaded(const std::vector<int32_t>& codes) {
  std::vector<LookupResult> results;
  for (int32_t code : codes) {
    LookupResult l;
    l.code = code;
    const char* text = DALVIRE_GetErrorMsg(code);
    l.text.assign(text, strnlen(text, ERRMSG_TEXT_SIZE));
    // Matches by pointer, not by content; the last matching index before the first empty key wins,
    // and entry stays -1 when none match.
    for (int i = 0; ErrMsgTable[i].key[0] != '\0'; ++i)
      if (ErrMsgTable[i].text == text) l.entry = i;
    // A negative code wraps to a large index, so -1 becomes 4294967295 and `own` stays empty.
    uint32_t index = (uint32_t)code;
    std::string own = index < ERRMSG_NUMBERED ? ErrMsgTable[index].key : "";
    if (l.entry >= 0 && l.entry < ERRMSG_NUMBERED) l.rule = "its own text, " + own;
    else if (l.entry == ERRMSG_FALLBACK)
      l.rule = own.empty() ? "fallback ERMSG_XX: the code is outside 0..15"
                           : "fallback ERMSG_XX: " + own + " has no text";
    else
      l.rule = std::string("empty text: ") + (own.empty() ? "the code is outside 0..15" : own + " has no text") +
               " and ERMSG_XX has none";
    results.push_back(l);
  }
  FreeErrorMessages();
  return results;
}

}  // namespace


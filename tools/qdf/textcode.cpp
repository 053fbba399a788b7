/*
 * Converts message text between UTF-8 and a Windows-style code page on top of platform/codepage.h,
 * counting a conversion as good only when it survives the round trip back. ConvertSourceText
 * splits a SourceText into literal and raw runs, copies the raw ones and passes each literal run
 * through ConvertRun and EncodeRoundTrip. For code page 1258, both the text and what comes back
 * are first rewritten by VietnameseForm, so hosts that decode differently still compare equal.
 * DecodeExactly goes the other way and also refuses C1 controls and private-use characters.
 * WhyNotDecoded repeats that check piece by piece to name the first byte at fault.
 */
#include "tools/qdf/textcode.h"

#include <stdio.h>

#include "platform/codepage.h"
#include "tools/qdf/escape.h"

namespace {

// Code page 1258 writes most Vietnamese letters as a base letter and a
// combining tone mark: it holds "\xC3\xA2" (a with circumflex) and the five tone
// marks, not the precomposed letters of normal (NFC) text. Each such letter
// and its 1258 form (the largest base 1258 holds + its tone mark), as UTF-8.
// qdf converts to this form itself, so that every host writes the same bytes
// (the Windows conversion leaves the precomposed letters out; iconv's
// decomposes them exactly so).
const struct {
  // Must stay in ascending order of `letter`, because VietnameseForm finds entries by binary
  // search; an entry out of order can silently go unmatched.
  uint16_t letter;
  const char* form;
} kVietnamese1258[] = {
    {0x00C3, "\x41\xCC\x83"},
    {0x00CC, "\x49\xCC\x80"},
    {0x00D2, "\x4F\xCC\x80"},
    {0x00D5, "\x4F\xCC\x83"},
    {0x00DD, "\x59\xCC\x81"},
    {0x00E3, "\x61\xCC\x83"},
    {0x00EC, "\x69\xCC\x80"},
    {0x00F2, "\x6F\xCC\x80"},
    {0x00F5, "\x6F\xCC\x83"},
    {0x00FD, "\x79\xCC\x81"},
    {0x0106, "\x43\xCC\x81"},
    {0x0107, "\x63\xCC\x81"},
    {0x0128, "\x49\xCC\x83"},
    {0x0129, "\x69\xCC\x83"},
    {0x0139, "\x4C\xCC\x81"},
    {0x013A, "\x6C\xCC\x81"},
    {0x0143, "\x4E\xCC\x81"},
    {0x0144, "\x6E\xCC\x81"},
    {0x0154, "\x52\xCC\x81"},
    {0x0155, "\x72\xCC\x81"},
    {0x015A, "\x53\xCC\x81"},
    {0x015B, "\x73\xCC\x81"},
    {0x0168, "\x55\xCC\x83"},
    {0x0169, "\x75\xCC\x83"},
    {0x0179, "\x5A\xCC\x81"},
    {0x017A, "\x7A\xCC\x81"},
    {0x01D7, "\xC3\x9C\xCC\x81"},
    {0x01D8, "\xC3\xBC\xCC\x81"},
    {0x01DB, "\xC3\x9C\xCC\x80"},
    {0x01DC, "\xC3\xBC\xCC\x80"},
    {0x01F4, "\x47\xCC\x81"},
    {0x01F5, "\x67\xCC\x81"},
    {0x01F8, "\x4E\xCC\x80"},
    {0x01F9, "\x6E\xCC\x80"},
    {0x01FA, "\xC3\x85\xCC\x81"},
    {0x01FB, "\xC3\xA5\xCC\x81"},
    {0x01FC, "\xC3\x86\xCC\x81"},
    {0x01FD, "\xC3\xA6\xCC\x81"},
    {0x01FE, "\xC3\x98\xCC\x81"},
    {0x01FF, "\xC3\xB8\xCC\x81"},
    {0x1EA0, "\x41\xCC\xA3"},
    {0x1EA1, "\x61\xCC\xA3"},
    {0x1EA2, "\x41\xCC\x89"},
    {0x1EA3, "\x61\xCC\x89"},
    {0x1EA4, "\xC3\x82\xCC\x81"},
    {0x1EA5, "\xC3\xA2\xCC\x81"},
    {0x1EA6, "\xC3\x82\xCC\x80"},
    {0x1EA7, "\xC3\xA2\xCC\x80"},
    {0x1EA8, "\xC3\x82\xCC\x89"},
    {0x1EA9, "\xC3\xA2\xCC\x89"},
    {0x1EAA, "\xC3\x82\xCC\x83"},
    {0x1EAB, "\xC3\xA2\xCC\x83"},
    {0x1EAC, "\xC3\x82\xCC\xA3"},
    {0x1EAD, "\xC3\xA2\xCC\xA3"},
    {0x1EAE, "\xC4\x82\xCC\x81"},
    {0x1EAF, "\xC4\x83\xCC\x81"},
    {0x1EB0, "\xC4\x82\xCC\x80"},
    {0x1EB1, "\xC4\x83\xCC\x80"},
    {0x1EB2, "\xC4\x82\xCC\x89"},
    {0x1EB3, "\xC4\x83\xCC\x89"},
    {0x1EB4, "\xC4\x82\xCC\x83"},
    {0x1EB5, "\xC4\x83\xCC\x83"},
    {0x1EB6, "\xC4\x82\xCC\xA3"},
    {0x1EB7, "\xC4\x83\xCC\xA3"},
    {0x1EB8, "\x45\xCC\xA3"},
    {0x1EB9, "\x65\xCC\xA3"},
    {0x1EBA, "\x45\xCC\x89"},
    {0x1EBB, "\x65\xCC\x89"},
    {0x1EBC, "\x45\xCC\x83"},
    {0x1EBD, "\x65\xCC\x83"},
    {0x1EBE, "\xC3\x8A\xCC\x81"},
    {0x1EBF, "\xC3\xAA\xCC\x81"},
    {0x1EC0, "\xC3\x8A\xCC\x80"},
    {0x1EC1, "\xC3\xAA\xCC\x80"},
    {0x1EC2, "\xC3\x8A\xCC\x89"},
    {0x1EC3, "\xC3\xAA\xCC\x89"},
    {0x1EC4, "\xC3\x8A\xCC\x83"},
    {0x1EC5, "\xC3\xAA\xCC\x83"},
    {0x1EC6, "\xC3\x8A\xCC\xA3"},
    {0x1EC7, "\xC3\xAA\xCC\xA3"},
    {0x1EC8, "\x49\xCC\x89"},
    {0x1EC9, "\x69\xCC\x89"},
    {0x1ECA, "\x49\xCC\xA3"},
    {0x1ECB, "\x69\xCC\xA3"},
    {0x1ECC, "\x4F\xCC\xA3"},
    {0x1ECD, "\x6F\xCC\xA3"},
    {0x1ECE, "\x4F\xCC\x89"},
    {0x1ECF, "\x6F\xCC\x89"},
    {0x1ED0, "\xC3\x94\xCC\x81"},
    {0x1ED1, "\xC3\xB4\xCC\x81"},
    {0x1ED2, "\xC3\x94\xCC\x80"},
    {0x1ED3, "\xC3\xB4\xCC\x80"},
    {0x1ED4, "\xC3\x94\xCC\x89"},
    {0x1ED5, "\xC3\xB4\xCC\x89"},
    {0x1ED6, "\xC3\x94\xCC\x83"},
    {0x1ED7, "\xC3\xB4\xCC\x83"},
    {0x1ED8, "\xC3\x94\xCC\xA3"},
    {0x1ED9, "\xC3\xB4\xCC\xA3"},
    {0x1EDA, "\xC6\xA0\xCC\x81"},
    {0x1EDB, "\xC6\xA1\xCC\x81"},
    {0x1EDC, "\xC6\xA0\xCC\x80"},
    {0x1EDD, "\xC6\xA1\xCC\x80"},
    {0x1EDE, "\xC6\xA0\xCC\x89"},
    {0x1EDF, "\xC6\xA1\xCC\x89"},
    {0x1EE0, "\xC6\xA0\xCC\x83"},
    {0x1EE1, "\xC6\xA1\xCC\x83"},
    {0x1EE2, "\xC6\xA0\xCC\xA3"},
    {0x1EE3, "\xC6\xA1\xCC\xA3"},
    {0x1EE4, "\x55\xCC\xA3"},
    {0x1EE5, "\x75\xCC\xA3"},
    {0x1EE6, "\x55\xCC\x89"},
    {0x1EE7, "\x75\xCC\x89"},
    {0x1EE8, "\xC6\xAF\xCC\x81"},
    {0x1EE9, "\xC6\xB0\xCC\x81"},
    {0x1EEA, "\xC6\xAF\xCC\x80"},
    {0x1EEB, "\xC6\xB0\xCC\x80"},
    {0x1EEC, "\xC6\xAF\xCC\x89"},
    {0x1EED, "\xC6\xB0\xCC\x89"},
    {0x1EEE, "\xC6\xAF\xCC\x83"},
    {0x1EEF, "\xC6\xB0\xCC\x83"},
    {0x1EF0, "\xC6\xAF\xCC\xA3"},
    {0x1EF1, "\xC6\xB0\xCC\xA3"},
    {0x1EF2, "\x59\xCC\x80"},
    {0x1EF3, "\x79\xCC\x80"},
    {0x1EF4, "\x59\xCC\xA3"},
    {0x1EF5, "\x79\xCC\xA3"},
    {0x1EF6, "\x59\xCC\x89"},
    {0x1EF7, "\x79\xCC\x89"},
    {0x1EF8, "\x59\xCC\x83"},
    {0x1EF9, "\x79\xCC\x83"},
};

const uint32_t kVietnameseCodepage = 1258;

// `utf8` with each precomposed letter 1258 lacks in its 1258 form.
std::string VietnameseForm(const std::string& utf8) {
  std::string out;
  // Replacement forms can be longer than the letters they replace, so extra room is reserved; this
  // is only a hint, and longer output just reallocates.
  out.reserve(utf8.size() + utf8.size() / 2);
  for (size_t at = 0; at < utf8.size();) {
    uint32_t cp = 0;
    size_t n = Utf8SequenceAt(utf8, at, &cp);
    // A zero length means no character could be read at `at`; the rest is copied unchanged and the
    // scan stops, since adding 0 to `at` would loop forever.
    if (!n) {
      out.append(utf8, at, std::string::npos);
      break;
    }
    const char* form = nullptr;
    // Lower-bound search: `low` ends at the first entry whose letter is not below `cp`. For plain
    // 'A' (0x41), which is below every letter in the table, `low` ends at 0, the letters differ,
    // and the byte is copied as it stands.
    size_t low = 0, high = sizeof kVietnamese1258 / sizeof kVietnamese1258[0];
    while (low < high) {
      size_t mid = (low + high) / 2;
      if (kVietnamese1258[mid].letter < cp) low = mid + 1;
      else high = mid;
    }
    if (low < sizeof kVietnamese1258 / sizeof kVietnamese1258[0] && kVietnamese1258[low].letter == cp)
      form = kVietnamese1258[low].form;
    if (form) out += form;
    else out.append(utf8, at, n);
    at += n;
  }
  return out;
}

// UTF-8 to the code page and back to the same UTF-8 (for 1258: to the same
// text in the 1258 form, whichever form the host decodes to).
bool EncodeRoundTrip(uint32_t codepage, const std::string& utf8, std::string* out) {
  const bool vietnamese = codepage == kVietnameseCodepage;
  // Binding the temporary from VietnameseForm to a const reference keeps it alive for the rest of
  // the function.
  const std::string& text = vietnamese ? VietnameseForm(utf8) : utf8;
  std::string encoded, back;
  if (Utf8ToCodepage(codepage, text, &encoded) != CODEPAGE_OK) return false;
  if (CodepageToUtf8(codepage, encoded, &back) != CODEPAGE_OK) return false;
  // For 1258 the decoded text is normalised again before comparing, so a host that decodes to
  // precomposed letters still matches the decomposed `text`.
  if (vietnamese ? VietnameseForm(back) != text : back != text) return false;
  // `out` is written only on success, so callers never see a partial encoding.
  out->swap(encoded);
  return true;
}

// Converts one run of literal bytes starting at byte `start` of the text.
bool ConvertRun(const std::string& utf8, size_t start, uint32_t codepage, std::string* out,
                ConversionFailure* failure) {
  size_t bad = 0;
  // Validity is checked first so the failure points at the bad byte; adding `start` turns the run
  // offset into an index into the whole SourceText.
  if (!IsValidUtf8(utf8, &bad)) {
    failure->index = start + bad;
    failure->reason = "the text is not valid UTF-8";
    return false;
  }
  std::string encoded;
  if (EncodeRoundTrip(codepage, utf8, &encoded)) {
    *out += encoded;
    return true;
  }
  // Find the first character that the code page cannot hold.
  for (size_t at = 0; at < utf8.size();) {
    uint32_t cp = 0;
    size_t n = Utf8SequenceAt(utf8, at, &cp);
    if (!n) break;
    std::string one = utf8.substr(at, n), ignored;
    if (!EncodeRoundTrip(codepage, one, &ignored)) {
      char what[96];
      snprintf(what, sizeof what, "U+%04X \"%s\" has no place in code page %u", (unsigned)cp, one.c_str(),
               (unsigned)codepage);
      failure->index = start + at;
      failure->reason = what;
      return false;
    }
    at += n;
  }
  // Reached when every character converts on its own but the run as a whole does not, so no single
  // character can be named and the run's start is reported.
  failure->index = start;
  failure->reason = "the text cannot be converted to code page " + std::to_string(codepage);
  return false;
}

}  // namespace

bool KnownCodepage(uint32_t codepage, std::string* why) {
  // `why` is written only on failure.
  if (CodepageAvailable(codepage)) return true;
  *why = "code page " + std::to_string(codepage) + " is not known on this host";
  return false;
}

bool UsableCodepage(uint32_t codepage, std::string* why) {
  if (!KnownCodepage(codepage, why)) return false;
  std::string ascii, encoded;
  // Builds the 127 ASCII bytes 0x01 to 0x7F (NUL left out); the code page must encode them to
  // exactly the same bytes.
  for (int c = 1; c < 0x80; ++c) ascii += (char)c;
  if (Utf8ToCodepage(codepage, ascii, &encoded) != CODEPAGE_OK || encoded != ascii) {
    *why = "code page " + std::to_string(codepage) + " does not keep ASCII as it is";
    return false;
  }
  return true;
}

bool ConvertSourceText(const SourceText& text, uint32_t codepage, std::string* out, ConversionFailure* failure) {
  // Output goes into a local string and is swapped in at the end, so `out` is left untouched when
  // any run fails.
  std::string result;
  const std::string& b = text.bytes;
  for (size_t at = 0; at < b.size();) {
    size_t end = at;
    const bool raw = text.IsRaw(at);
    while (end < b.size() && text.IsRaw(end) == raw) ++end;
    if (raw) {
      result.append(b, at, end - at);
    } else if (!ConvertRun(b.substr(at, end - at), at, codepage, &result, failure)) {
      return false;
    }
    at = end;
  }
  out->swap(result);
  return true;
}

namespace {

bool IsC1(uint32_t c) { return c >= 0x80 && c <= 0x9F; }

// Covers the private-use block of the basic plane and every code point from 0xF0000 up, which
// takes in both supplementary private-use planes.
bool IsPrivateUse(uint32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; }

// "byte 0x81 at 3 gives" or "bytes 0xF6 0x66 at 5 give".
std::string ByteList(const std::string& bytes, size_t at, size_t n) {
  std::string out = n == 1 ? "byte" : "bytes";
  char one[8];
  for (size_t i = 0; i < n; ++i) {
    snprintf(one, sizeof one, " 0x%02X", (unsigned)(unsigned char)bytes[at + i]);
    out += one;
  }
  return out + " at " + std::to_string(at) + (n == 1 ? " gives" : " give");
}

}  // namespace

// Three checks in order: the decode succeeds, re-encoding gives back the identical bytes, and no
// decoded character is unreadable, C1 or private-use.
bool DecodeExactly(uint32_t codepage, const std::string& bytes, std::string* utf8) {
  std::string decoded, back;
  if (CodepageToUtf8(codepage, bytes, &decoded) != CODEPAGE_OK) return false;
  if (Utf8ToCodepage(codepage, decoded, &back) != CODEPAGE_OK || back != bytes) return false;
  for (size_t at = 0; at < decoded.size();) {
    uint32_t c = 0;
    size_t n = Utf8SequenceAt(decoded, at, &c);
    if (!n || IsC1(c) || IsPrivateUse(c)) return false;
    at += n;
  }
  utf8->swap(decoded);
  return true;
}

std::string WhyNotDecoded(uint32_t codepage, const std::string& bytes) {
  std::string ignored;
  if (DecodeExactly(codepage, bytes, &ignored)) return "";
  const std::string cp = std::to_string(codepage);
  // Character by character: the shortest run of bytes that gives one.
  for (size_t at = 0; at < bytes.size();) {
    size_t taken = 0;
    // Tries pieces of 1 to 4 bytes and keeps the shortest that decodes to exactly one character;
    // the loop stops once `taken` is set.
    for (size_t len = 1; len <= 4 && at + len <= bytes.size() && !taken; ++len) {
      std::string piece = bytes.substr(at, len), utf8, back;
      uint32_t c = 0;
      // The empty test skips pieces that decode to nothing, which would otherwise pass the length
      // comparison as 0 == 0.
      if (CodepageToUtf8(codepage, piece, &utf8) != CODEPAGE_OK || Utf8SequenceAt(utf8, 0, &c) != utf8.size() ||
          utf8.empty())
        continue;
      char what[16];
      snprintf(what, sizeof what, "U+%04X", (unsigned)c);
      if (IsPrivateUse(c))
        return ByteList(bytes, at, len) + " the private-use character " + what + " in code page " + cp;
      if (IsC1(c)) return ByteList(bytes, at, len) + " the control character " + what + " in code page " + cp;
      if (Utf8ToCodepage(codepage, utf8, &back) != CODEPAGE_OK || back != piece)
        return ByteList(bytes, at, len) + " " + what + ", which code page " + cp + " converts back to other bytes";
      taken = len;
    }
    if (!taken) {
      std::string one = ByteList(bytes, at, 1);
      // The last 6 characters, " gives", are cut off: "byte 0x81 at 3 gives" becomes "byte 0x81 at
      // 3 begins no character of code page …".
      return one.substr(0, one.size() - 6) + " begins no character of code page " + cp;
    }
    at += taken;
  }
  // Every character decoded and converted back on its own, yet the whole text did not, so no
  // single byte is named.
  return "the text does not convert back to the same bytes in code page " + cp;
}

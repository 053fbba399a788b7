// Windows backend of codepage.h: MultiByteToWideChar / WideCharToMultiByte.
#include "platform/codepage.h"

#include <windows.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// A character-set name paired with the Windows code page number it is read as; CodepageOfCharset
// searches these before parsing any number out of the name.
struct NamedCodepage {
  const char* name;
  uint32_t codepage;
};

// Character-set names that .po headers use, by code page. "CPnnnn" and
// "WINDOWS-nnnn" are read as numbers.
const NamedCodepage kNames[] = {
    {"UTF-8", 65001},      {"UTF8", 65001},         {"ASCII", 20127},    {"US-ASCII", 20127},
    {"ANSI_X3.4-1968", 20127}, {"SHIFT_JIS", 932},  {"SHIFT-JIS", 932},  {"SJIS", 932},
    {"MS_KANJI", 932},     {"WINDOWS-31J", 932},    {"EUC-JP", 20932},   {"GBK", 936},
    {"GB2312", 936},       {"EUC-CN", 936},         {"GB18030", 54936},  {"BIG5", 950},
    {"BIG-5", 950},        {"EUC-KR", 949},         {"UHC", 949},        {"KOI8-R", 20866},
    {"KOI8-U", 21866},     {"LATIN1", 28591},       {"TIS-620", 874},    {"CSSHIFTJIS", 932},
    {"KS_C_5601-1987", 949}, {"LATIN2", 28592},     {"LATIN-1", 28591},  {"MACINTOSH", 10000},
};

// Equal, case aside: the loop stops at the first terminator, and the last test makes a name that
// is only a prefix of the other unequal, so "UTF" does not match "UTF-8".
bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (toupper((unsigned char)*a) != toupper((unsigned char)*b)) return false;
  return *a == *b;
}

// Stops at the prefix's end; a text shorter than the prefix fails at its terminator, since '\0'
// equals no prefix character.
bool HasPrefix(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (toupper((unsigned char)*text) != toupper((unsigned char)*prefix)) return false;
  return true;
}

// 0 when the name is not known.
uint32_t CodepageOfCharset(const char* charset) {
  for (const NamedCodepage& n : kNames)
    if (SameName(charset, n.name)) return n.codepage;
  // "ISO_8859-2" becomes "ISO-8859-2" (the text after the first four characters joined to "ISO-"),
  // and the lookup runs once more on that name, which reaches the ISO branch below.
  if (HasPrefix(charset, "ISO_8859-")) return CodepageOfCharset((std::string("ISO-") + (charset + 4)).c_str());
  const char* digits = 0;
  if (HasPrefix(charset, "CP")) digits = charset + 2;
  else if (HasPrefix(charset, "WINDOWS-")) digits = charset + 8;
  else if (HasPrefix(charset, "ISO-8859-") || HasPrefix(charset, "ISO8859-")) {
    // charset[3] is '-' for the nine-character "ISO-8859-" and '8' for the eight-character
    // "ISO8859-"; "iso8859-15" gives part 15 and so code page 28605.
    const char* n = charset + (charset[3] == '-' ? 9 : 8);
    char* end = 0;
    unsigned long part = strtoul(n, &end, 10);
    // The whole tail must be a number from 1 to 16: "ISO-8859-" alone or "ISO-8859-1x" gives 0.
    return (*n && !*end && part >= 1 && part <= 16) ? 28590 + (uint32_t)part : 0;
  }
  if (!digits || !*digits) return 0;
  char* end = 0;
  unsigned long number = strtoul(digits, &end, 10);
  // "CP1252" gives 1252 and "WINDOWS-1251" gives 1251; trailing text, 0 or a number above 65535
  // gives 0.
  return *end || number == 0 || number > 65535 ? 0 : (uint32_t)number;
}

// The first call, with no buffer, returns the unit count; the second fills `wide`.
// MB_ERR_INVALID_CHARS makes a byte the code page does not define fail the call instead of
// becoming a replacement character.
CodepageStatus ToWide(uint32_t codepage, const std::string& in, std::vector<wchar_t>* wide) {
  wide->clear();
  // Empty input succeeds before the code page is checked; the public functions check the code page
  // first.
  if (in.empty()) return CODEPAGE_OK;
  if (!IsValidCodePage(codepage)) return CODEPAGE_UNKNOWN;
  int n = MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), 0, 0);
  if (n <= 0) return CODEPAGE_INVALID;
  wide->resize((size_t)n);
  if (MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), wide->data(), n) != n)
    return CODEPAGE_INVALID;
  return CODEPAGE_OK;
}

CodepageStatus FromWide(uint32_t codepage, const std::vector<wchar_t>& wide, std::string* out) {
  out->clear();
  if (wide.empty()) return CODEPAGE_OK;
  if (!IsValidCodePage(codepage)) return CODEPAGE_UNKNOWN;
  // UTF-8 and a few other code pages refuse both the flag and the
  // used-default query; they have no best fit to refuse.
  bool strict = codepage != CP_UTF8 && codepage != 54936 && codepage != 65000 && codepage != 42 &&
                !(codepage >= 50220 && codepage <= 50229) && !(codepage >= 57002 && codepage <= 57011);
  // Strict code pages get WC_NO_BEST_FIT_CHARS plus the used-default query, so a character without
  // an exact byte sequence sets usedDefault and fails; UTF-8 gets WC_ERR_INVALID_CHARS instead,
  // the other non-strict pages no flag.
  DWORD flags = strict ? WC_NO_BEST_FIT_CHARS : (codepage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0);
  BOOL usedDefault = FALSE;
  BOOL* used = strict ? &usedDefault : 0;
  int n = WideCharToMultiByte(codepage, flags, wide.data(), (int)wide.size(), 0, 0, 0, used);
  // usedDefault is tested after the sizing call as well, so an unmappable text fails before
  // anything is allocated.
  if (n <= 0 || usedDefault) return CODEPAGE_INVALID;
  std::vector<char> bytes((size_t)n);
  if (WideCharToMultiByte(codepage, flags, wide.data(), (int)wide.size(), bytes.data(), n, 0, used) != n ||
      usedDefault)
    return CODEPAGE_INVALID;
  out->assign(bytes.data(), bytes.size());
  return CODEPAGE_OK;
}

// MultiByteToWideChar takes no UTF-16 or UTF-32 code page: the units are
// read here. A lone surrogate or a cut-off unit makes the input invalid, as
// it does for iconv.
CodepageStatus UnicodeToWide(const std::string& in, size_t unit, bool bigEndian, std::vector<wchar_t>* wide) {
  wide->clear();
  // Input must be whole units: five bytes of UTF-16 fail.
  if (in.size() % unit) return CODEPAGE_INVALID;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(in.data());
  for (size_t at = 0; at < in.size(); at += unit) {
    uint32_t value = 0;
    for (size_t i = 0; i < unit; ++i)
      value |= (uint32_t)b[at + i] << (8 * (bigEndian ? unit - 1 - i : i));
    if (unit == 4) {
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return CODEPAGE_INVALID;
      // Above 0xFFFF a pair is built: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
      if (value >= 0x10000) {
        value -= 0x10000;
        wide->push_back((wchar_t)(0xD800 + (value >> 10)));
        wide->push_back((wchar_t)(0xDC00 + (value & 0x3FF)));
      } else {
        wide->push_back((wchar_t)value);
      }
      continue;
    }
    // A unit passes only when being a low surrogate matches following a high one, so a high before
    // a non-low unit and a low with no high before it both fail.
    bool low = value >= 0xDC00 && value <= 0xDFFF;
    bool afterHigh = !wide->empty() && wide->back() >= 0xD800 && wide->back() <= 0xDBFF;
    if (low != afterHigh) return CODEPAGE_INVALID;  // a surrogate without its other half
    wide->push_back((wchar_t)value);
  }
  // A high surrogate as the last unit has no partner.
  if (!wide->empty() && wide->back() >= 0xD800 && wide->back() <= 0xDBFF) return CODEPAGE_INVALID;
  return CODEPAGE_OK;
}

// Every conversion goes through UTF-16; `out` changes only when both steps succeed.
CodepageStatus Convert(uint32_t from, uint32_t to, const std::string& in, std::string* out) {
  std::vector<wchar_t> wide;
  CodepageStatus status = ToWide(from, in, &wide);
  if (status != CODEPAGE_OK) return status;
  std::string result;
  status = FromWide(to, wide, &result);
  if (status == CODEPAGE_OK) out->swap(result);
  return status;
}

}  // namespace

// 0 is what CodepageOfCharset returns for an unknown name, so it is refused before the system is
// asked.
bool CodepageAvailable(uint32_t codepage) { return codepage != 0 && IsValidCodePage(codepage); }

CodepageStatus CharsetToUtf8(const char* charset, const std::string& in, std::string* out) {
  // These four names are decoded here since MultiByteToWideChar has none of them; the match is
  // whole, so plain "UTF-16" falls through to the name table and ends unknown.
  const struct {
    const char* name;
    size_t unit;
    bool bigEndian;
  } kUnicode[] = {{"UTF-16LE", 2, false}, {"UTF-16BE", 2, true}, {"UTF-32LE", 4, false}, {"UTF-32BE", 4, true}};
  for (const auto& u : kUnicode)
    if (SameName(charset, u.name)) {
      std::vector<wchar_t> wide;
      CodepageStatus status = UnicodeToWide(in, u.unit, u.bigEndian, &wide);
      if (status != CODEPAGE_OK) return status;
      std::string result;
      status = FromWide(CP_UTF8, wide, &result);
      if (status == CODEPAGE_OK) out->swap(result);
      return status;
    }
  uint32_t codepage = CodepageOfCharset(charset);
  // Checking validity here makes an unknown name fail even for empty input, which ToWide would let
  // through.
  if (codepage == 0 || !IsValidCodePage(codepage)) return CODEPAGE_UNKNOWN;
  return Convert(codepage, CP_UTF8, in, out);
}

CodepageStatus Utf8ToCodepage(uint32_t codepage, const std::string& in, std::string* out) {
  if (!CodepageAvailable(codepage)) return CODEPAGE_UNKNOWN;
  return Convert(CP_UTF8, codepage, in, out);
}

CodepageStatus CodepageToUtf8(uint32_t codepage, const std::string& in, std::string* out) {
  if (!CodepageAvailable(codepage)) return CODEPAGE_UNKNOWN;
  return Convert(codepage, CP_UTF8, in, out);
}

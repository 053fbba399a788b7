#include "tools/qdf/textcode.h"

#include <stdio.h>

#include "platform/codepage.h"
#include "tools/qdf/escape.h"

namespace {

// UTF-8 to the code page and back to the same UTF-8.
bool EncodeRoundTrip(uint32_t codepage, const std::string& utf8, std::string* out) {
  std::string encoded, back;
  if (Utf8ToCodepage(codepage, utf8, &encoded) != CODEPAGE_OK) return false;
  if (CodepageToUtf8(codepage, encoded, &back) != CODEPAGE_OK || back != utf8) return false;
  out->swap(encoded);
  return true;
}

// Converts one run of literal bytes starting at byte `start` of the text.
bool ConvertRun(const std::string& utf8, size_t start, uint32_t codepage, std::string* out,
                ConversionFailure* failure) {
  size_t bad = 0;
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
  failure->index = start;
  failure->reason = "the text cannot be converted to code page " + std::to_string(codepage);
  return false;
}

}  // namespace

bool KnownCodepage(uint32_t codepage, std::string* why) {
  if (CodepageAvailable(codepage)) return true;
  *why = "code page " + std::to_string(codepage) + " is not known on this host";
  return false;
}

bool UsableCodepage(uint32_t codepage, std::string* why) {
  if (!KnownCodepage(codepage, why)) return false;
  std::string ascii, encoded;
  for (int c = 1; c < 0x80; ++c) ascii += (char)c;
  if (Utf8ToCodepage(codepage, ascii, &encoded) != CODEPAGE_OK || encoded != ascii) {
    *why = "code page " + std::to_string(codepage) + " does not keep ASCII as it is";
    return false;
  }
  return true;
}

bool ConvertSourceText(const SourceText& text, uint32_t codepage, std::string* out, ConversionFailure* failure) {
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
    for (size_t len = 1; len <= 4 && at + len <= bytes.size() && !taken; ++len) {
      std::string piece = bytes.substr(at, len), utf8, back;
      uint32_t c = 0;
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
      return one.substr(0, one.size() - 6) + " begins no character of code page " + cp;
    }
    at += taken;
  }
  return "the text does not convert back to the same bytes in code page " + cp;
}

// UTF-8 validation and UTF-8 <-> UTF-16 conversion, bounded, without OS calls.
#include "platform/unicode.h"

size_t Utf8SequenceAt(const char* text, size_t size, size_t at, uint32_t* codePoint) {
  const unsigned char* s = (const unsigned char*)text;
  unsigned char b = s[at];
  if (b < 0x80) {
    if (codePoint) *codePoint = b;
    return 1;
  }
  size_t n;
  uint32_t c;
  // Lead bytes 0xC0 and 0xC1 could only start two-byte forms of values below 0x80, and 0xF5 and up
  // only values above 0x10FFFF, so they fall to the final else and give 0, as every continuation
  // byte does.
  if (b >= 0xC2 && b <= 0xDF) { n = 2; c = b & 0x1F; }
  else if (b >= 0xE0 && b <= 0xEF) { n = 3; c = b & 0x0F; }
  else if (b >= 0xF0 && b <= 0xF4) { n = 4; c = b & 0x07; }
  else return 0;
  // This is checked before any continuation byte is read, so a sequence cut off by the end, such
  // as E6 95, gives 0 without reading past `size`; the caller's `at` below `size` keeps the
  // subtraction from wrapping.
  if (size - at < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((s[at + k] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[at + k] & 0x3F);
  }
  // Three- and four-byte leads still allow overlong or out-of-range values: E0 80 80 decodes to 0,
  // below 0x800, and F4 90 80 80 decodes to 0x110000.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
  if (c >= 0xD800 && c <= 0xDFFF) return 0;
  if (codePoint) *codePoint = c;
  return n;
}

size_t Utf8ValidLength(const char* text, size_t bytes) {
  size_t at = 0;
  while (at < bytes) {
    size_t n = Utf8SequenceAt(text, bytes, at, 0);
    if (n == 0) break;
    at += n;
  }
  return at;
}

int Utf8IsValid(const char* text, size_t bytes) { return Utf8ValidLength(text, bytes) == bytes; }

size_t Utf8ToUtf16(const char* text, size_t bytes, Utf16Unit* out, size_t room, UnicodeInvalid invalid) {
  size_t units = 0;
  for (size_t at = 0; at < bytes;) {
    uint32_t c = 0;
    size_t n = Utf8SequenceAt(text, bytes, at, &c);
    // With UNICODE_REPLACE only one byte is consumed per bad sequence, so the cut-off E6 95
    // becomes two U+FFFD units.
    if (n == 0) {
      if (invalid == UNICODE_REFUSE) return UNICODE_FAILED;
      c = 0xFFFD;
      n = 1;
    }
    at += n;
    // Units are counted even when `out` is null, which is how a caller learns the size before
    // converting.
    size_t need = c >= 0x10000 ? 2 : 1;
    if (out) {
      if (room - units < need) return UNICODE_FAILED;
      if (need == 2) {
        // For U+1F600, 0xF600 is left after subtracting 0x10000, giving D83D and DE00.
        out[units] = (Utf16Unit)(0xD800 + ((c - 0x10000) >> 10));
        out[units + 1] = (Utf16Unit)(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        out[units] = (Utf16Unit)c;
      }
    }
    units += need;
  }
  return units;
}

size_t Utf16ToUtf8(const Utf16Unit* units, size_t count, char* out, size_t room, UnicodeInvalid invalid) {
  size_t bytes = 0;
  for (size_t at = 0; at < count;) {
    uint32_t c = units[at++];
    if (c >= 0xD800 && c <= 0xDBFF && at < count && units[at] >= 0xDC00 && units[at] <= 0xDFFF) {
      // This is the reverse of the pair built in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600, and any surrogate not paired this way reaches the next branch.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[at++] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (invalid == UNICODE_REFUSE) return UNICODE_FAILED;
      c = 0xFFFD;
    }
    unsigned char encoded[4];
    size_t n;
    if (c < 0x80) {
      encoded[0] = (unsigned char)c;
      n = 1;
    } else if (c < 0x800) {
      encoded[0] = (unsigned char)(0xC0 | (c >> 6));
      encoded[1] = (unsigned char)(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      encoded[0] = (unsigned char)(0xE0 | (c >> 12));
      encoded[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      encoded[2] = (unsigned char)(0x80 | (c & 0x3F));
      n = 3;
    } else {
      encoded[0] = (unsigned char)(0xF0 | (c >> 18));
      encoded[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
      encoded[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      encoded[3] = (unsigned char)(0x80 | (c & 0x3F));
      n = 4;
    }
    if (out) {
      if (room - bytes < n) return UNICODE_FAILED;
      for (size_t k = 0; k < n; ++k) out[bytes + k] = (char)encoded[k];
    }
    bytes += n;
  }
  return bytes;
}

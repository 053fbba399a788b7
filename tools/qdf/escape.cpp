/*
 * Turns message bytes into the body of a C string literal or into hex, and runs
 * platform/unicode.h's UTF-8 checks on a std::string.
 */
#include "tools/qdf/escape.h"

#include <stdint.h>
#include <stdio.h>

std::string EscapeC(const std::string& bytes, EscapeStyle style) {
  bool octal = style == ESCAPE_BYTES_OCTAL || style == ESCAPE_UTF8_OCTAL;
  bool passHigh = style == ESCAPE_UTF8 || style == ESCAPE_UTF8_OCTAL;
  std::string out;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    // Bytes below 0x20 other than the three named above are escaped, and so is 0x7F; the UTF-8
    // styles let bytes from 0x80 up through unchanged, so decoded text stays readable.
    if ((c >= 0x20 && c < 0x7F) || (passHigh && c >= 0x80)) {
      out += (char)c;
      continue;
    }
    char escaped[8];
    // For example, byte 0x01 becomes \x01, or \001 in an octal style; both forms fit in `escaped`.
    snprintf(escaped, sizeof escaped, octal ? "\\%03o" : "\\x%02X", c);
    out += escaped;
  }
  return out;
}

size_t Utf8SequenceAt(const std::string& s, size_t at, uint32_t* codePoint) {
  return Utf8SequenceAt(s.data(), s.size(), at, codePoint);
}

bool IsValidUtf8(const std::string& bytes, size_t* badOffset) {
  return IsValidUtf8(bytes.data(), bytes.size(), badOffset);
}

bool IsValidUtf8(const char* bytes, size_t size, size_t* badOffset) {
  size_t valid = Utf8ValidLength(bytes, size);
  // *badOffset gets the length of the valid prefix, which is the offset of the first bad byte; it
  // is left alone when the bytes are valid.
  if (valid == size) return true;
  if (badOffset) *badOffset = valid;
  return false;
}

std::string HexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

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
    if ((c >= 0x20 && c < 0x7F) || (passHigh && c >= 0x80)) {
      out += (char)c;
      continue;
    }
    char escaped[8];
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
  if (valid == size) return true;
  if (badOffset) *badOffset = valid;
  return false;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    unsigned char c = (unsigned char)text[at];
    size_t n = Utf8SequenceAt(text, at);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    if (n > 1) {
      out.append(text, at, n);
      at += n;
      continue;
    }
    ++at;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += (char)c;
        }
    }
  }
  return out + "\"";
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

/*
 * Escapes arbitrary bytes into a JSON string literal. Each position is first measured as a UTF-8
 * sequence. Multi-byte sequences are copied as they are, bytes that start no sequence are replaced
 * or spelled out as text, and single ASCII bytes get JSON escapes where JSON requires them.
 */
#include "tools/common/json.h"

#include <stdio.h>

#include "platform/path.h"

size_t JsonUtf8SequenceAt(const char* s, size_t size, size_t at) {
  // The shortest prefix that platform's validator accepts is the sequence:
  // a lead byte alone, or with too few continuation bytes, is refused.
  for (size_t n = 1; n <= 4 && n <= size - at; ++n)
    if (Utf8IsValid(s + at, n)) return n;
  return 0;
}

std::string JsonString(const std::string& text, JsonBadBytes bad) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    unsigned char c = (unsigned char)text[at];
    size_t n = JsonUtf8SequenceAt(text.data(), text.size(), at);
    // A byte that begins no valid sequence is handled on its own and the scan moves one byte on,
    // so the bytes after a bad lead byte are still judged one by one.
    if (n == 0) {
      if (bad == JSON_BAD_BYTES_REPLACE) {
        out += "\xEF\xBF\xBD";
      } else {
        char escaped[8];
        // The output holds two backslashes, an x and two hex digits (for 0xFF: \\xff), which a
        // JSON reader decodes to the four characters \xff.
        snprintf(escaped, sizeof escaped, "\\\\x%02x", c);
        out += escaped;
      }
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

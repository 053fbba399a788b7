// The one JSON string escaper of the tools (qdf and tramole-host), so that
// every report they write is valid JSON whatever bytes a file or the system
// hands them.
#ifndef TRAMOLE_TOOLS_COMMON_JSON_H
#define TRAMOLE_TOOLS_COMMON_JSON_H

#include <string>

// What becomes of a byte that is not part of well-formed UTF-8.
enum JsonBadBytes {
  JSON_BAD_BYTES_REPLACE,  // U+FFFD, one for each such byte
  JSON_BAD_BYTES_ESCAPE,   // the text \xNN (JSON "\\xNN"), so the byte's value stays readable
};

// `text` as a JSON string literal, quotes included. Well-formed UTF-8 passes
// as it is; the quote, the backslash and the control characters (C0 and DEL)
// are escaped; every other byte goes as `bad` says.
std::string JsonString(const std::string& text, JsonBadBytes bad = JSON_BAD_BYTES_REPLACE);

// Length of the well-formed UTF-8 sequence at byte `at` of `size` bytes, or
// 0 when none starts there.
size_t JsonUtf8SequenceAt(const char* s, size_t size, size_t at);

#endif

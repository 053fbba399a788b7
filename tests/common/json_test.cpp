// The tools' one JSON escaper: every input gives a string a JSON parser
// takes, and what it cannot carry as text is escaped, never dropped.
#include <gtest/gtest.h>

#include "tools/common/json.h"

namespace {

TEST(JsonString, Rows) {
  struct {
    const char* name;
    std::string in;
    JsonBadBytes bad;
    std::string out;
  } rows[] = {
      {"plain", "abc", JSON_BAD_BYTES_REPLACE, "\"abc\""},
      {"quote and backslash", "a\"b\\c", JSON_BAD_BYTES_REPLACE, "\"a\\\"b\\\\c\""},
      {"escape codes", "\x1b[2J\x7f", JSON_BAD_BYTES_REPLACE, "\"\\u001b[2J\\u007f\""},
      {"newline, tab, return", "a\nb\tc\r", JSON_BAD_BYTES_REPLACE, "\"a\\nb\\tc\\r\""},
      {"zero byte", std::string("a\0b", 3), JSON_BAD_BYTES_ESCAPE, "\"a\\u0000b\""},
      {"UTF-8 passes", "\xc4\x88" "afe \xe6\x95\xb0\xf0\x9f\x98\x80", JSON_BAD_BYTES_ESCAPE,
       "\"\xc4\x88" "afe \xe6\x95\xb0\xf0\x9f\x98\x80\""},
      {"bad byte replaced", "a\xff" "b", JSON_BAD_BYTES_REPLACE, "\"a\xef\xbf\xbd" "b\""},
      {"bad byte escaped", "a\xff" "b", JSON_BAD_BYTES_ESCAPE, "\"a\\\\xffb\""},
      {"cut sequence escaped byte by byte", "\xe6\x95", JSON_BAD_BYTES_ESCAPE, "\"\\\\xe6\\\\x95\""},
      {"surrogate refused", "\xed\xa0\x80", JSON_BAD_BYTES_ESCAPE, "\"\\\\xed\\\\xa0\\\\x80\""},
      {"overlong refused", "\xc0\xaf", JSON_BAD_BYTES_ESCAPE, "\"\\\\xc0\\\\xaf\""},
      {"CP1252 text", "Caf\xe9", JSON_BAD_BYTES_ESCAPE, "\"Caf\\\\xe9\""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(JsonString(row.in, row.bad), row.out) << row.name;
}

TEST(JsonString, EveryByteGivesValidJson) {
  // Each of the 256 byte values alone: the result opens and closes with a
  // quote and holds no raw control character.
  for (int b = 0; b < 256; ++b) {
    for (JsonBadBytes bad : {JSON_BAD_BYTES_REPLACE, JSON_BAD_BYTES_ESCAPE}) {
      std::string out = JsonString(std::string(1, (char)b), bad);
      ASSERT_GE(out.size(), 3u) << "byte " << b;
      EXPECT_EQ(out.front(), '"') << "byte " << b;
      EXPECT_EQ(out.back(), '"') << "byte " << b;
      for (unsigned char c : out) EXPECT_FALSE(c < 0x20 || c == 0x7f) << "byte " << b << " left raw";
      if (b >= 0x80) {
        EXPECT_NE(out.find(bad == JSON_BAD_BYTES_ESCAPE ? "\\\\x" : "\xef\xbf\xbd"), std::string::npos)
            << "byte " << b;
      }
    }
  }
}

}  // namespace

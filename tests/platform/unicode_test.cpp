// UTF-8 <-> UTF-16: what the library's paths, qdf's files and the host's
// texts are converted with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode.h"

namespace {

// Room + 1 units are filled with 0xAAAA first; an empty string comes back on UNICODE_FAILED or on
// a result larger than the room, and otherwise the written units.
std::u16string ToUtf16(const std::string& text, UnicodeInvalid invalid, size_t* result, size_t room = 64) {
  std::vector<uint16_t> out(room + 1, 0xAAAA);
  *result = Utf8ToUtf16(text.data(), text.size(), out.data(), room, invalid);
  if (*result == UNICODE_FAILED || *result > room) return u"";
  return std::u16string(out.begin(), out.begin() + *result);
}

// Each text is converted twice: refusing must fail on any ill-formed byte, while replacing puts
// U+FFFD in its place, one per byte of an encoded surrogate or an overlong sequence, and one per
// byte left in a cut-off sequence at the end.
TEST(Utf8ToUtf16, ConvertsWellFormedTextAndRefusesOrReplacesTheRest) {
  const struct {
    const char* name;
    std::string text;
    std::u16string refused;  // with UNICODE_REFUSE (empty and failed when `fails`)
    bool fails;
    std::u16string replaced;  // with UNICODE_REPLACE
  } cases[] = {
      {"empty", "", u"", false, u""},
      {"ASCII path", "C:\\d\\x.dll", u"C:\\d\\x.dll", false, u"C:\\d\\x.dll"},
      {"two, three and four bytes", "\xC4\x88\xE6\x95\xB0\xF0\x9F\x96\xA8", u"\u0108\u6570\U0001F5A8", false,
       u"\u0108\u6570\U0001F5A8"},
      {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", false, u"\U0010FFFF"},
      // Pairs whose low ten bits are zero, where an off-by-one base shows.
      {"U+10000 and U+10400", "\xF0\x90\x80\x80\xF0\x90\x90\x80", u"\U00010000\U00010400", false,
       u"\U00010000\U00010400"},
      {"a code-page byte: one replacement", "Caf\xE9", u"", true, u"Caf\uFFFD"},
      {"an encoded surrogate: one replacement per byte", "\xED\xA0\x80", u"", true, u"\uFFFD\uFFFD\uFFFD"},
      {"a cut-off sequence at the end", "a\xE6\x95", u"", true, u"a\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"", true, u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    size_t result = 0;
    // Under UNICODE_REFUSE a failure must give no units, and a success the same units that
    // replacing gives.
    std::u16string got = ToUtf16(c.text, UNICODE_REFUSE, &result);
    EXPECT_EQ(result == UNICODE_FAILED, c.fails) << c.name << ": got result " << result;
    EXPECT_TRUE(got == c.refused) << c.name << ": refusing, got other units";
    got = ToUtf16(c.text, UNICODE_REPLACE, &result);
    EXPECT_EQ(result, c.replaced.size()) << c.name << ": replacing, got " << result << " units, expected "
                                         << c.replaced.size();
    EXPECT_TRUE(got == c.replaced) << c.name << ": replacing, got other units";
    // Counting alone gives the same number.
    size_t counted = Utf8ToUtf16(c.text.data(), c.text.size(), nullptr, 0, UNICODE_REPLACE);
    EXPECT_EQ(counted, c.replaced.size()) << c.name << ": counting, got " << counted;
  }
}

// The text needs exactly four units, so every room from 0 to 3 is too small.
TEST(Utf8ToUtf16, WritesNothingBeyondItsRoom) {
  const std::string text = "ab\xF0\x9F\x96\xA8";  // 4 units: a, b and a surrogate pair
  for (size_t room = 0; room < 4; ++room) {
    std::vector<uint16_t> out(5, 0xAAAA);
    size_t got = Utf8ToUtf16(text.data(), text.size(), out.data(), room, UNICODE_REFUSE);
    // Under UNICODE_REFUSE a text that does not fit fails as a whole rather than returning a
    // partial count.
    EXPECT_EQ(got, UNICODE_FAILED) << "room " << room << ": got " << got << ", expected a failure";
    // No unit at or past the room may change from the 0xAAAA fill, even on failure.
    for (size_t i = room; i < out.size(); ++i)
      EXPECT_EQ(out[i], 0xAAAA) << "room " << room << ": unit " << i << " written";
  }
  std::vector<uint16_t> out(4);
  // A room of exactly four units succeeds and returns 4, so no terminator is needed.
  EXPECT_EQ(Utf8ToUtf16(text.data(), text.size(), out.data(), 4, UNICODE_REFUSE), 4u) << "room 4: got no fit";
}

TEST(Utf16ToUtf8, ConvertsPairsAndRefusesOrReplacesUnpairedSurrogates) {
  const struct {
    const char* name;
    std::u16string units;
    std::string refused;
    bool fails;
    std::string replaced;
  } cases[] = {
      {"empty", u"", "", false, ""},
      {"one, two, three and four bytes", u"a\u0108\u6570\U0001F5A8", "a\xC4\x88\xE6\x95\xB0\xF0\x9F\x96\xA8", false,
       "a\xC4\x88\xE6\x95\xB0\xF0\x9F\x96\xA8"},
      {"each edge: U+007F, U+0080, U+07FF, U+0800, U+FFFF, U+10000, U+10FFFF", u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", false,
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"a high surrogate at the end", std::u16string(u"a") + (char16_t)0xD83D, "", true, "a\xEF\xBF\xBD"},
      {"a low surrogate alone", std::u16string(1, (char16_t)0xDC00) + u"b", "", true, "\xEF\xBF\xBD" "b"},
      {"U+D7FF, just below the surrogates, then a low surrogate",
       std::u16string({(char16_t)0xD7FF, (char16_t)0xDC00}), "", true, "\xED\x9F\xBF\xEF\xBF\xBD"},
      {"the last low surrogate alone", std::u16string(1, (char16_t)0xDFFF), "", true, "\xEF\xBF\xBD"},
      {"two high surrogates, then a low one", std::u16string({(char16_t)0xD83D, (char16_t)0xD83D, (char16_t)0xDDA8}),
       "", true, "\xEF\xBF\xBD\xF0\x9F\x96\xA8"},
  };
  for (const auto& c : cases) {
    // The units are copied to uint16_t, the type the converter takes.
    std::vector<uint16_t> units(c.units.begin(), c.units.end());
    for (UnicodeInvalid invalid : {UNICODE_REFUSE, UNICODE_REPLACE}) {
      const std::string& expected = invalid == UNICODE_REFUSE ? c.refused : c.replaced;
      // Only refusing fails, and only for cases with an unpaired surrogate; replacing always
      // produces text.
      bool fails = invalid == UNICODE_REFUSE && c.fails;
      // The output is prefilled with 0xAA bytes so that bytes beyond the returned count are not
      // mistaken for output.
      std::string out(64, '\xAA');
      size_t got = Utf16ToUtf8(units.data(), units.size(), &out[0], out.size(), invalid);
      const char* how = invalid == UNICODE_REFUSE ? "refusing" : "replacing";
      if (fails) {
        EXPECT_EQ(got, UNICODE_FAILED) << c.name << ": " << how << ", got " << got << ", expected a failure";
        continue;
      }
      ASSERT_NE(got, UNICODE_FAILED) << c.name << ": " << how << ", got a failure";
      EXPECT_EQ(out.substr(0, got), expected) << c.name << ": " << how;
      // Counting with a null buffer must give the same byte count as the conversion.
      EXPECT_EQ(Utf16ToUtf8(units.data(), units.size(), nullptr, 0, invalid), got) << c.name << ": counting";
      // A room one byte short fails and writes nothing past it.
      if (got > 0) {
        std::string small(got, '\xAA');
        EXPECT_EQ(Utf16ToUtf8(units.data(), units.size(), &small[0], got - 1, invalid), UNICODE_FAILED)
            << c.name << ": " << how << ", one byte short";
        // The one byte past the short room must keep its fill.
        EXPECT_EQ(small[got - 1], '\xAA') << c.name << ": " << how << ", wrote past its room";
      }
    }
  }
}

}  // namespace

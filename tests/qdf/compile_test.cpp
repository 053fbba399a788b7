// From sources to file bytes: the layout, the checks made at build time and
// the code-page conversion.
#include <gtest/gtest.h>

#include "tests/qdf/qdf_test_util.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/textcode.h"

namespace {

// The writer lays a file out exactly as the test builder does, so every
// fixture the library's own tests use is a file that `qdf build` could make.
TEST(QdfCompile, LaysOutTheFileLikeTheFixtureBuilder) {
  // Cases include an empty list, an empty text, a key that is not numbered and ERMSG_00 twice. The
  // writer must keep every record as the builder does, the duplicate included.
  const struct {
    const char* name;
    std::vector<QdfMessage> messages;
  } cases[] = {
      {"typical", TypicalMessages()},
      {"none", {}},
      {"one", {{"ERMSG_XX", "only"}}},
      {"empty text and unknown key", {{"ERMSG_00", ""}, {"OTHER", "x"}, {"ERMSG_00", "second"}}},
  };
  for (const auto& c : cases) {
    std::vector<Message> messages;
    for (const QdfMessage& m : c.messages) messages.push_back({m.key, m.text});
    std::vector<uint8_t> got = LayOutMessageFile(messages);
    std::vector<uint8_t> expected = BuildMessageFile(c.messages).bytes;
    EXPECT_EQ(HexBytes(std::string(got.begin(), got.end())), HexBytes(std::string(expected.begin(), expected.end())))
        << c.name << ": got these bytes, expected the builder's";
  }
}

// The compact path of a build lays out the same bytes as the list of messages.
TEST(QdfCompile, LaysOutCompactMessagesAsTheList) {
  std::vector<Message> many;
  // i % 7 is zero for every seventh key, so 0, 7, 14 and so on get empty texts. Then comes a text
  // of 2u << 20 = 2097152 bytes.
  for (int i = 0; i < 200000; ++i) many.push_back({"K_" + std::to_string(i), i % 7 ? "x" : ""});
  many.push_back({"ERMSG_XX", std::string(2u << 20, 't')});  // larger than a block
  many.push_back({"ERMSG_00", "after the large one"});
  const struct {
    const char* name;
    std::vector<Message> messages;
  } cases[] = {
      {"none", {}},
      {"empty key and text", {{"", ""}}},
      {"typical", {{"ERMSG_XX", "fallback"}, {"ERMSG_00", "a"}, {"OTHER", ""}}},
      {"many over many blocks, and one larger than a block", many},
  };
  for (const auto& c : cases) {
    MessageStrings strings;
    for (const Message& m : c.messages) EXPECT_TRUE(strings.Add(m)) << c.name << ": got a message refused";
    // The compact path is given 64 as its second argument in every case, and it must match the
    // plain list's bytes.
    std::vector<uint8_t> got = LayOutMessageFile(&strings, 64);
    std::vector<uint8_t> expected = LayOutMessageFile(c.messages);
    EXPECT_TRUE(got == expected) << c.name << ": got " << got.size() << " bytes laid out differently, expected the "
                                 << expected.size() << " bytes of the list";
    // Laying out consumes the strings: afterwards no blocks remain and the count is zero.
    EXPECT_TRUE(strings.blocks.empty() && strings.count == 0) << c.name << ": got blocks kept, expected them freed";
  }
}

// A zero byte would end a key or text early and shift every later one.
TEST(QdfCompile, CompactMessagesRefuseZeroBytes) {
  const struct {
    const char* name;
    Message message;
  } cases[] = {
      {"zero in the key", {std::string("A\0B", 3), "t"}},
      {"zero in the text", {"K", std::string("t\0", 2)}},
  };
  // A refused message must leave nothing behind, so the count stays 0.
  for (const auto& c : cases) {
    MessageStrings strings;
    EXPECT_FALSE(strings.Add(c.message)) << c.name << ": got it added, expected it refused";
    EXPECT_EQ(strings.count, 0u) << c.name << ": got a count, expected none";
  }
}

// Returns n copies of s; an n of 0 gives an empty string.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  while (n--) out += s;
  return out;
}

// The ids of what a build reports, without the summary of missing entries.
std::string BuildIds(const std::string& source, uint32_t codepage, int* exitCode) {
  // BuildBytes runs on the source, and then every missing-entries finding is dropped. The exit
  // code is taken after the drop, so that summary neither shows in the ids nor raises the code.
  Diagnostics d;
  BuildBytes("m.txt", source, codepage, &d);
  std::vector<Diagnostic> kept;
  for (const Diagnostic& item : d.items)
    if (item.id != "missing-entries") kept.push_back(item);
  d.items = kept;
  *exitCode = d.ExitCode();
  return FindingIds(d);
}

// The cases pin the edges of the checks. 289 bytes pass and 290 are refused. 145 é are 290 UTF-8
// bytes but 145 bytes in 1252, so they pass there and fail without a code page. A key of 127
// characters only warns, and 128 is an error. A case-only difference is a note, exit 0.
TEST(QdfCompile, ChecksWhatTheLibraryWouldGetWrong) {
  const std::string xx = "ERMSG_XX = fallback\n";
  const struct {
    const char* name;
    std::string source;
    uint32_t codepage;
    const char* ids;
    int exitCode;
  } cases[] = {
      {"clean", xx + "ERMSG_00 = a\n", 0, "", 0},
      {"text of 289 bytes", xx + "ERMSG_00 = " + Repeat("a", 289) + "\n", 0, "", 0},
      {"text of 290 bytes", xx + "ERMSG_00 = " + Repeat("a", 290) + "\n", 0, "text-too-long", 2},
      {"290 UTF-8 bytes that are 145 in code page 1252", xx + "ERMSG_00 = " + Repeat("\xC3\xA9", 145) + "\n", 1252,
       "", 0},
      {"145 characters and no code page to convert them to", xx + "ERMSG_00 = " + Repeat("\xC3\xA9", 145) + "\n", 0,
       "no-codepage", 2},
      {"key of 127 characters", xx + Repeat("K", 127) + " = a\n", 0, "key-fills-nothing", 1},
      {"key of 128 characters", xx + Repeat("K", 128) + " = a\n", 0, "key-too-long", 2},
      {"empty key", xx + "\"\" = a\n", 0, "empty-key", 2},
      {"zero byte in a text", xx + "ERMSG_00 = \"a\\0b\"\n", 0, "zero-byte", 2},
      {"zero byte in a key", xx + "\"ERMSG\\000\" = a\n", 0, "zero-byte", 2},
      {"duplicate key", xx + "ERMSG_03 = a\nermsg_03 = b\n", 0, "duplicate-key", 1},
      {"key without the leading zero", xx + "ERMSG_7 = a\n", 0, "key-fills-nothing", 1},
      {"numbered key beyond 15", xx + "ERMSG_16 = a\n", 0, "key-fills-nothing", 1},
      {"key differing only in case", xx + "ermsg_05 = a\n", 0, "key-case", 0},
      {"no fallback", "ERMSG_00 = a\n", 0, "no-fallback", 1},
      {"empty text", xx + "ERMSG_01 = \"\"\n", 0, "empty-text", 1},
      {"non-ASCII text without a code page", xx + "ERMSG_01 = caf\xC3\xA9\n", 0, "no-codepage", 2},
      {"no messages", "# nothing\n", 0, "no-messages no-fallback", 1},
  };
  for (const auto& c : cases) {
    int exitCode = -1;
    std::string ids = BuildIds(c.source, c.codepage, &exitCode);
    EXPECT_EQ(ids, c.ids) << c.name << ": got these findings, expected the others";
    EXPECT_EQ(exitCode, c.exitCode) << c.name << ": got this exit code, expected the other";
  }
}

// None of these keys fills a table entry. The hint reads a number, a casing or spaces from the
// key; "ERMSG_X" and "HELLO" give none.
TEST(QdfCompile, HintsWhatAKeyThatFillsNothingMeant) {
  const struct {
    const char* key;
    const char* hint;
  } cases[] = {
      {"ERMSG_7", "did you mean ERMSG_07?"},
      {"ermsg_3", "did you mean ERMSG_03?"},
      {"ERMSG_007", "did you mean ERMSG_07?"},
      {"ERMSG_16", "the numbered keys end at ERMSG_15"},
      {" ERMSG_01", "the key has spaces around it"},
      {"ERMSG_X", ""},
      {"HELLO", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TableEntryForKey(c.key), -1) << c.key << ": got a table entry, expected none";
    EXPECT_EQ(KeyHint(c.key), c.hint) << c.key << ": got this hint, expected the other";
  }
}

// A null textHex means conversion must fail at errorLine with fragment in the message.
struct CodepageCase {
  const char* name;
  const char* file;
  std::string source;
  uint32_t codepage;
  const char* textHex;  // the text of the one message; null when an error is expected
  uint32_t errorLine;
  const char* fragment;
};

// Expected hex is the converted text. For example, "café €" in 1252 gives 63 61 66 e9 20 80.
// Numeric escapes pass through as bytes, so \x81\x40 stays 81 40 even in 1252.
const CodepageCase kCodepages[] = {
    {"Western European", "m.txt", "ERMSG_00 = caf\xC3\xA9 \xE2\x82\xAC\n", 1252, "636166e92080", 0, ""},
    {"Central European", "m.txt", "ERMSG_00 = \xC5\x82\n", 1250, "b3", 0, ""},
    {"Cyrillic", "m.txt", "ERMSG_00 = \xD0\x96\n", 1251, "c6", 0, ""},
    {"Japanese", "m.txt", "ERMSG_00 = \xE6\x97\xA5\xE6\x9C\xAC\n", 932, "93fa967b", 0, ""},
    {"Simplified Chinese", "m.txt", "ERMSG_00 = \xE4\xB8\xAD\n", 936, "d6d0", 0, ""},
    {"Korean", "m.txt", "ERMSG_00 = \xED\x95\x9C\n", 949, "c7d1", 0, ""},
    {"Traditional Chinese", "m.txt", "ERMSG_00 = \xE4\xB8\xAD\n", 950, "a4a4", 0, ""},
    {"numeric escapes are bytes, not characters", "m.txt", "ERMSG_00 = \"\\x81\\x40a\"\n", 1252, "814061", 0, ""},
    {"po charset read from the header", "m.po",
     "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n"
     "msgctxt \"ERMSG_00\"\nmsgid \"x\"\nmsgstr \"caf\xE9\"\n",
     1252, "636166e9", 0, ""},
    {"unmappable character names its line", "m.txt", "ERMSG_01 = ok\nERMSG_00 = a\xE6\x97\xA5\n", 1252, nullptr, 2,
     "U+65E5"},
    {"accented letter has no place in Japanese", "m.txt", "ERMSG_00 = caf\xC3\xA9\n", 932, nullptr, 1, "U+00E9"},
    {"no best fit: the yen sign is not a backslash", "m.txt", "ERMSG_00 = \xC2\xA5\n", 932, nullptr, 1, "U+00A5"},
    {"line of a po continuation string", "m.po",
     "msgctxt \"ERMSG_00\"\nmsgid \"x\"\nmsgstr \"fine\"\n\"\xE6\x97\xA5\"\n", 1252, nullptr, 4, "U+65E5"},
    {"invalid UTF-8", "m.txt", "ERMSG_00 = a\xFF\n", 1252, nullptr, 1, "not valid UTF-8"},
};

// A success case reads the first record back through the checker. A failure case needs an empty
// result and a conversion finding on the expected line.
TEST(QdfCompile, ConvertsToTheHostCodePage) {
  for (const CodepageCase& c : kCodepages) {
    Diagnostics d;
    std::vector<uint8_t> file = BuildBytes(c.file, c.source, c.codepage, &d);
    if (c.textHex) {
      ASSERT_FALSE(file.empty()) << c.name << ": got errors, expected a file:\n" << Describe(d);
      CheckReport r = CheckDataBytes(file.data(), file.size(), "built.qdf");
      ASSERT_FALSE(r.records.empty()) << c.name;
      EXPECT_EQ(HexBytes(r.records[0].text), c.textHex) << c.name << ": got these text bytes, expected the others";
      continue;
    }
    EXPECT_TRUE(file.empty()) << c.name << ": got a file, expected an error";
    bool found = false;
    // found accumulates over all findings, so the matching one may come anywhere in the list.
    for (const Diagnostic& item : d.items)
      found = found || (item.id == "conversion" && item.line == c.errorLine &&
                        item.message.find(c.fragment) != std::string::npos);
    EXPECT_TRUE(found) << c.name << ": got\n" << Describe(d) << "expected a conversion error at line " << c.errorLine
                       << " naming " << c.fragment;
  }
}

// Code page 1252 is accepted, while 37, which the message calls EBCDIC, and the unknown 12345 are
// refused with a reason.
TEST(QdfCompile, RefusesCodePagesThatCannotHoldTheKeys) {
  std::string why;
  EXPECT_TRUE(UsableCodepage(1252, &why)) << why;
  EXPECT_FALSE(UsableCodepage(37, &why)) << "got EBCDIC accepted, expected it refused";
  EXPECT_FALSE(UsableCodepage(12345, &why)) << "got an unknown code page accepted";
}

// Dumps decode a text only when the code page gives the same bytes back.
TEST(QdfCompile, DecodesOnlyWhatConvertsBackExactly) {
  // A decode counts only if encoding the result gives the same bytes back. A lone lead byte, an
  // undefined byte, a duplicate that maps to another code, and private-use characters all fail.
  const struct {
    const char* name;
    uint32_t codepage;
    std::string bytes;
    bool decodes;
  } cases[] = {
      {"1252 letters", 1252, "caf\xE9", true},
      {"byte 0x81 is not defined in 1252", 1252, "\x81", false},
      {"Japanese", 932, "\x93\xFA\x96\x7B", true},
      {"a lead byte without its trail byte", 932, "\x93", false},
      {"NEC duplicate that converts back to another code", 932, "\xED\x40", false},
      {"user-defined area: a private-use character, no text", 932, "\xF0\x40", false},
      {"German bytes read as Japanese: private use", 932, "\xF6\xDF", false},
  };
  for (const auto& c : cases) {
    std::string utf8;
    EXPECT_EQ(DecodeExactly(c.codepage, c.bytes, &utf8), c.decodes) << c.name << ": got the other answer";
  }
}

}  // namespace

namespace {

// Code page 1258 holds most Vietnamese letters as a base letter and a tone
// mark: normal (NFC) text goes into that form, the bytes iconv also gives,
// on every host, and text already in that form gives the same bytes.
TEST(QdfCompile, WritesVietnameseInTheFormCodePage1258Holds) {
  // Each letter is fed both as NFC text and in the base-plus-mark form, and both must give the
  // same 1258 bytes.
  const struct {
    const char* name;
    const char* nfc;
    const char* decomposed;
    const char* bytes;
  } cases[] = {
      {"a with tilde", "\xC3\xA3", "a\xCC\x83", "61 DE"},
      {"a with breve and dot below (marks in canonical order)", "\xE1\xBA\xB7", "\xC4\x83\xCC\xA3", "E3 F2"},
      {"a with circumflex and acute", "\xE1\xBA\xA5", "\xC3\xA2\xCC\x81", "E2 EC"},
      {"capital U with horn and tilde", "\xE1\xBB\xAE", "\xC6\xAF\xCC\x83", "DD DE"},
      {"a letter 1258 holds whole", "\xC3\xA0", "\xC3\xA0", "E0"},
      {"o with horn", "\xC6\xA1", "\xC6\xA1", "F5"},
  };
  for (const auto& c : cases) {
    for (const char* form : {c.nfc, c.decomposed}) {
      SourceText text;
      for (const char* p = form; *p; ++p) text.Append(*p, false, 1);
      std::string out;
      ConversionFailure failure;
      ASSERT_TRUE(ConvertSourceText(text, 1258, &out, &failure)) << c.name << ": " << failure.reason;
      std::string hex = HexBytes(out), expected;
      // Spaces are dropped and letters lowercased because HexBytes writes lowercase pairs, as in
      // "636166e92080".
      for (const char* p = c.bytes; *p; ++p)
        if (*p != ' ') expected += (char)tolower((unsigned char)*p);
      EXPECT_EQ(hex, expected) << c.name << (form == c.nfc ? " (NFC)" : " (1258 form)")
                               << ": got these bytes, expected iconv's";
    }
  }
}

}  // namespace

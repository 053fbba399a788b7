// The two source readers: what they take from good sources, and how they
// name the line of a malformed one.
#include <gtest/gtest.h>

#include "tests/qdf/qdf_test_util.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/source.h"

namespace {

// Flattens the messages into one string, "key=text|" each, with both sides escaped by EscapeC, so
// control and high bytes compare as readable text. The kGood cases spell their expected messages
// in this form.
std::string MessagesOf(const ParsedSource& s) {
  std::string out;
  for (const SourceMessage& m : s.messages)
    out += EscapeC(m.key.bytes, ESCAPE_BYTES) + "=" + EscapeC(m.text.bytes, ESCAPE_BYTES) + "|";
  return out;
}

// One source that must read without errors. The file's extension chooses the reader, input is the
// source text, and messages and charset are what the ParsedSource must hold. ids is what
// FindingIds must give, which is empty when there are no findings, and useFuzzy is passed on to
// the .po reader.
struct GoodCase {
  const char* name;
  const char* file;
  std::string input;
  const char* messages;  // key=text|, escaped
  const char* charset;
  const char* ids;  // diagnostics expected, by id
  bool useFuzzy;
};

// ReadsGoodSources reads each case, and PackedSourcesReadBackAsParsed reads it again packed, so a
// new case is checked both ways. Texts are escaped at two levels. The input \"a\\tb\" holds the
// source's own backslash escape, and the expected a\\tb is EscapeC's spelling of the tab the
// reader made of it.
const GoodCase kGood[] = {
    {"bare text", "a.txt", "ERMSG_00 = Paper jam\n", "ERMSG_00=Paper jam|", "UTF-8", "", false},
    {"bare text keeps inner spaces and quotes, drops outer ones", "a.txt", "ERMSG_00 =   say \"hi\"  now \t\n",
     "ERMSG_00=say \\\"hi\\\"  now|", "UTF-8", "", false},
    {"hash inside a bare text is text", "a.txt", "ERMSG_03 = Error #5\n", "ERMSG_03=Error #5|", "UTF-8", "",
     false},
    {"quoted text keeps its spaces", "a.txt", "ERMSG_01 = \"  padded  \"\n", "ERMSG_01=  padded  |", "UTF-8",
     "", false},
    {"escapes", "a.txt", "ERMSG_02 = \"a\\tb\\n\\x41\\101\\\\\\\"\\x7\"\n", "ERMSG_02=a\\tb\\nAA\\\\\\\"\\x07|",
     "UTF-8", "", false},
    {"escapes in a bare text", "a.txt", "ERMSG_02 = tab\\there\\x20\n", "ERMSG_02=tab\\there |", "UTF-8", "",
     false},
    {"comment after a quoted text", "a.txt", "ERMSG_04 = \"x\"   # why\n", "ERMSG_04=x|", "UTF-8", "", false},
    {"empty text", "a.txt", "ERMSG_05 =\nERMSG_06 = \"\"\n", "ERMSG_05=|ERMSG_06=|", "UTF-8", "", false},
    {"quoted key", "a.txt", "\"odd key\\x01\" = x\n", "odd key\\x01=x|", "UTF-8", "", false},
    {"comments, blank lines, CRLF and a byte-order mark", "a.txt",
     "\xEF\xBB\xBF# head\r\n\r\n   # indented\r\nERMSG_00 = one\r\nERMSG_01=two\r\n", "ERMSG_00=one|ERMSG_01=two|",
     "UTF-8", "", false},
    {"no newline at the end", "a.txt", "ERMSG_00 = one", "ERMSG_00=one|", "UTF-8", "", false},
    {"po entry with header charset", "a.po",
     "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=CP1252\\n\"\n\n"
     "msgctxt \"ERMSG_00\"\nmsgid \"Paper jam\"\nmsgstr \"Papierstau\"\n",
     "ERMSG_00=Papierstau|", "CP1252", "", false},
    {"po continuation strings", "a.po",
     "msgctxt \"ERMSG_01\"\nmsgid \"\"\n\"x\"\nmsgstr \"\"\n\"first \"\n  \"second\\n\"\n", "ERMSG_01=first second\\n|",
     "UTF-8", "", false},
    {"po template charset placeholder means UTF-8", "a.pot",
     "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=CHARSET\\n\"\n", "", "UTF-8", "", false},
    {"po fuzzy entry shows its msgid, as gettext does", "a.po",
     "#, fuzzy\nmsgctxt \"ERMSG_00\"\nmsgid \"a\"\nmsgstr \"b\"\n\nmsgctxt \"ERMSG_01\"\nmsgid \"c\"\nmsgstr \"d\"\n",
     "ERMSG_00=a|ERMSG_01=d|", "UTF-8", "fuzzy", false},
    {"po fuzzy entry taken on request", "a.po",
     "#, c-format, fuzzy\nmsgctxt \"ERMSG_00\"\nmsgid \"a\"\nmsgstr \"b\"\n", "ERMSG_00=b|", "UTF-8", "fuzzy", true},
    {"po fuzzy and untranslated entry shows its msgid once", "a.po",
     "#, fuzzy\nmsgctxt \"ERMSG_00\"\nmsgid \"a\"\nmsgstr \"\"\n", "ERMSG_00=a|", "UTF-8", "untranslated", false},
    {"po fuzzy header still gives the charset", "a.po",
     "#, fuzzy\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-2\\n\"\n"
     "msgctxt \"ERMSG_00\"\nmsgid \"a\"\nmsgstr \"b\"\n",
     "ERMSG_00=b|", "ISO-8859-2", "", false},
    {"po entry without msgctxt has no key", "a.po", "msgid \"a\"\nmsgstr \"b\"\n", "", "UTF-8", "no-msgctxt",
     false},
    {"po untranslated entry takes its msgid", "a.po", "msgctxt \"ERMSG_00\"\nmsgid \"a\"\nmsgstr \"\"\n",
     "ERMSG_00=a|", "UTF-8", "untranslated", false},
    {"po fuzzy flag of an obsolete entry stays with it", "a.po",
     "msgctxt \"ERMSG_01\"\nmsgid \"c\"\nmsgstr \"d\"\n\n#, fuzzy\n#~ msgctxt \"ERMSG_02\"\n#~ msgid \"x\"\n"
     "#~ msgstr \"y\"\n\nmsgctxt \"ERMSG_03\"\nmsgid \"a\"\nmsgstr \"b\"\n",
     "ERMSG_01=d|ERMSG_03=b|", "UTF-8", "", false},
    {"po obsolete and other comments ignored", "a.po",
     "# translator\n#. extracted\n#: ref.c:1\n#| msgid \"old\"\n#~ msgctxt \"ERMSG_02\"\n#~ msgid \"x\"\n"
     "#~ msgstr \"y\"\nmsgctxt \"ERMSG_03\"\nmsgid \"a\"\nmsgstr \"b\"\n",
     "ERMSG_03=b|", "UTF-8", "", false},
    {"po entries need no blank line between them", "a.po",
     "msgctxt \"A\"\nmsgid \"a\"\nmsgstr \"1\"\nmsgctxt \"B\"\nmsgid \"b\"\nmsgstr \"2\"\nmsgid \"c\"\nmsgstr \"3\"\n",
     "A=1|B=2|", "UTF-8", "no-msgctxt", false},
};

// EXPECT rather than ASSERT is used, so every field of every case is compared even after one
// fails, and each message names its case.
TEST(QdfSource, ReadsGoodSources) {
  for (const GoodCase& c : kGood) {
    ParsedSource source;
    Diagnostics d;
    // useFuzzy matters only for .po files, because ParseOne does not pass it to the key-value
    // reader.
    bool ok = ParseOne(c.file, c.input, &source, &d, c.useFuzzy);
    EXPECT_TRUE(ok) << c.name << ": got errors, expected none:\n" << Describe(d);
    EXPECT_EQ(MessagesOf(source), c.messages) << c.name << ": got these messages, expected the others";
    EXPECT_EQ(source.charset, c.charset) << c.name << ": got this charset, expected the other";
    EXPECT_EQ(FindingIds(d), c.ids) << c.name << ": got these diagnostics, expected the others:\n" << Describe(d);
  }
}

// Numeric escapes are taken as the file's bytes; everything else is text
// that --codepage converts. Each byte knows its line.
TEST(QdfSource, MarksRawBytesAndLines) {
  ParsedSource source;
  Diagnostics d;
  ASSERT_TRUE(ParseOne("a.po", "msgctxt \"K\"\nmsgid \"m\"\nmsgstr \"A\\x41\"\n\"\\101\\n\"\n", &source, &d));
  ASSERT_EQ(source.messages.size(), 1u);
  const SourceText& t = source.messages[0].text;
  ASSERT_EQ(t.bytes, "AAA\n");
  std::vector<uint8_t> raw;
  std::vector<uint32_t> lines;
  // There is one mark and one line per byte, so both vectors line up index by index with "AAA\n".
  for (size_t i = 0; i < t.bytes.size(); ++i) {
    raw.push_back(t.IsRaw(i));
    lines.push_back(t.LineAt(i));
  }
  // Only the hex escape at index 1 and the octal escape at index 2 are raw. The literal A is not
  // raw, and neither is \n, because it is not a numeric escape.
  EXPECT_EQ(raw, (std::vector<uint8_t>{0, 1, 1, 0})) << "got other raw marks, expected only the numeric escapes raw";
  EXPECT_EQ(lines, (std::vector<uint32_t>{3, 3, 4, 4})) << "got other lines, expected 3 3 4 4";
  // The entry's line is 1, where msgctxt stands, and not 3, where msgstr stands.
  EXPECT_EQ(source.messages[0].line, 1u) << "got another entry line, expected the msgctxt line";
}

// Everything a message knows, spelled out, to compare a packed one with the original.
std::string Spelled(const SourceMessage& m) {
  std::string out = "line " + std::to_string(m.line);
  for (const SourceText* t : {&m.key, &m.text}) {
    out += " | " + EscapeC(t->bytes, ESCAPE_BYTES) + " raw";
    for (uint32_t at : t->rawAt) out += " " + std::to_string(at);
    out += " lines";
    for (const auto& from : t->lineFrom) out += " " + std::to_string(from.first) + ":" + std::to_string(from.second);
  }
  return out;
}

// A build reads its sources packed: every good source reads back the same
// messages, raw marks and lines as the plain list holds.
TEST(QdfSource, PackedSourcesReadBackAsParsed) {
  // Each good case is parsed twice, plainly and with pack set. The packed parse must leave
  // messages empty, hold the same count in packed, and hand the same messages back through
  // TakeNext, with the same findings.
  for (const GoodCase& c : kGood) {
    ParsedSource plain, packed;
    packed.pack = true;
    Diagnostics d1, d2;
    ParseOne(c.file, c.input, &plain, &d1, c.useFuzzy);
    ParseOne(c.file, c.input, &packed, &d2, c.useFuzzy);
    EXPECT_TRUE(packed.messages.empty()) << c.name << ": got a plain list, expected the messages packed";
    // packed.size() is read before any record is taken.
    EXPECT_EQ(packed.packed.size(), plain.messages.size()) << c.name << ": got another count packed";
    std::string got, expected;
    SourceMessage m;
    while (packed.packed.TakeNext(&m)) got += Spelled(m) + "\n";
    for (const SourceMessage& e : plain.messages) expected += Spelled(e) + "\n";
    EXPECT_EQ(got, expected) << c.name << ": got these messages back, expected the parsed ones";
    EXPECT_EQ(FindingIds(d2), FindingIds(d1)) << c.name << ": got other diagnostics packed";
  }
}

// Builds a message by hand. The text's raw marks and line runs are taken as given, so a case can
// set lines and marks that no reader would produce.
SourceMessage MakeMessage(uint32_t line, const std::string& key, const std::string& text,
                          std::vector<uint32_t> textRaw, std::vector<std::pair<uint32_t, uint32_t>> textLines) {
  SourceMessage m;
  m.line = line;
  m.key.bytes = key;
  // The key gets one run starting at byte 0 on the entry's line. An empty key gets none, because
  // it has no byte 0.
  if (!key.empty()) m.key.lineFrom = {{0, line}};
  m.text.bytes = text;
  m.text.rawAt = textRaw;
  m.text.lineFrom = textLines;
  return m;
}

// The packed form stores numbers of any size, lines above and below the
// entry's own, and records larger than a block or spread over many blocks.
TEST(QdfSource, PacksMessagesOfEveryShape) {
  // 3u << 20 is 3,145,728 bytes of 'b'.
  const std::string big(3u << 20, 'b');  // larger than a block
  const struct {
    const char* name;
    std::vector<SourceMessage> messages;
  } cases[] = {
      {"empty key and text", {MakeMessage(1, "", "", {}, {})}},
      {"line 0 and the largest line",
       {MakeMessage(0, "K", "t", {}, {{0, 0}}), MakeMessage(UINT32_MAX, "K", "t", {}, {{0, UINT32_MAX}})}},
      {"text lines far below and above the entry's",
       {MakeMessage(UINT32_MAX, "K", "ab", {}, {{0, 0}, {1, UINT32_MAX}}),
        MakeMessage(0, "K", "ab", {}, {{0, UINT32_MAX}, {1, 0}})}},
      {"raw bytes first, last and all",
       {MakeMessage(7, "K", std::string("\x00\xff\x41", 3), {0, 1, 2}, {{0, 7}, {2, 8}})}},
      {"a zero byte and a high byte in a key", {MakeMessage(3, std::string("A\0\x80", 3), "t", {}, {{0, 3}})}},
      {"a text larger than a block between tiny ones",
       {MakeMessage(1, "A", "a", {}, {{0, 1}}), MakeMessage(2, "B", big, {5, (uint32_t)big.size() - 1}, {{0, 2}}),
        MakeMessage(3, "C", "c", {}, {{0, 3}})}},
  };
  // Each case is packed into a fresh PackedMessages, read back through TakeNext, and compared
  // field by field through Spelled.
  for (const auto& c : cases) {
    PackedMessages packed;
    for (const SourceMessage& m : c.messages) packed.Add(m);
    EXPECT_EQ(packed.size(), c.messages.size()) << c.name << ": got another count";
    std::string got, expected;
    SourceMessage m;
    while (packed.TakeNext(&m)) got += Spelled(m) + "\n";
    for (const SourceMessage& e : c.messages) expected += Spelled(e) + "\n";
    EXPECT_EQ(got, expected) << c.name << ": got these messages back, expected the ones packed";
    EXPECT_FALSE(packed.TakeNext(&m)) << c.name << ": got a message past the last, expected none";
  }
  // Many tiny records fill many blocks, and none is lost or cut at a block's end.
  PackedMessages many;
  const uint32_t count = 300000;
  for (uint32_t i = 0; i < count; ++i) many.Add(MakeMessage(i + 1, "K_" + std::to_string(i), "x", {}, {{0, i + 1}}));
  SourceMessage m;
  uint32_t read = 0;
  bool inOrder = true;
  while (many.TakeNext(&m)) {
    // inOrder stays false after the first mismatch, while read keeps counting every record, so a
    // loss shows in the count and a change shows in the flag.
    inOrder = inOrder && m.line == read + 1 && m.key.bytes == "K_" + std::to_string(read) && m.text.bytes == "x";
    ++read;
  }
  EXPECT_EQ(read, count) << "many tiny records: got this many back";
  EXPECT_TRUE(inOrder) << "many tiny records: got them changed or out of order, expected each as added";
  // More raw marks than bytes cannot be read back as they were: the reader
  // stops there, rather than read on from the middle of a record, and the
  // compile reports the shortfall.
  PackedMessages bad;
  // Three raw marks, at indexes 0 to 2, point past the end of an empty text.
  bad.Add(MakeMessage(1, "K", "", {0, 1, 2}, {}));
  bad.Add(MakeMessage(2, "L", "t", {}, {{0, 2}}));
  EXPECT_FALSE(bad.TakeNext(&m)) << "raw marks past the text: got a message, expected none";
  // The second call shows that the stop holds: the well-formed L record added after the bad one is
  // not returned either.
  EXPECT_FALSE(bad.TakeNext(&m)) << "raw marks past the text: got the next message, expected the reading stopped";
}

// A source that must fail. line and fragment name the expected error. The case passes when any
// error-severity finding has this file, this line and a message containing the fragment, so other
// findings may appear alongside it.
struct BadCase {
  const char* name;
  const char* file;
  std::string input;
  uint32_t line;
  const char* fragment;
};

const BadCase kBad[] = {
    {"unterminated string", "a.txt", "ERMSG_00 = ok\nERMSG_01 = \"no end\n", 2, "unterminated string"},
    {"line that is neither a key nor a comment", "a.txt", "# fine\n\njust some words\n", 3, "expected KEY = text"},
    {"unknown escape", "a.txt", "ERMSG_00 = \"a\\qb\"\n", 1, "unknown escape \\q"},
    {"\\x without digits", "a.txt", "ERMSG_00 = \"\\xg\"\n", 1, "\\x needs"},
    {"octal escape above 255", "a.txt", "ERMSG_00 = \"\\777\"\n", 1, "octal escape"},
    {"backslash ending a bare text", "a.txt", "ERMSG_00 = abc\\\n", 1, "backslash at the end"},
    {"characters after the closing quote", "a.txt", "ERMSG_00 = \"a\" b\n", 1, "after the closing quote"},
    {"unterminated quoted key", "a.txt", "\"ERMSG_00 = a\n", 1, "unterminated string"},
    {"po unterminated string", "a.po", "msgctxt \"ERMSG_00\"\nmsgid \"a\"\nmsgstr \"b\n", 3, "unterminated string"},
    {"po continuation without a keyword", "a.po", "\"stray\"\n", 1, "string without msgctxt"},
    {"po msgstr without msgid", "a.po", "msgctxt \"K\"\nmsgstr \"b\"\n", 2, "msgstr without msgid"},
    {"po unknown keyword", "a.po", "msgctxt \"K\"\nmsgfoo \"a\"\n", 2, "expected msgctxt, msgid, msgstr"},
    {"po keyword without a string", "a.po", "msgctxt \"K\"\nmsgid a\n", 2, "expected a quoted string"},
    {"po plural forms", "a.po",
     "msgctxt \"K\"\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\nmsgstr[1] \"bs\"\n", 1, "plural forms"},
    {"po entry without msgstr at the end", "a.po", "msgctxt \"K\"\nmsgid \"a\"\n", 1, "no msgstr"},
    {"po second msgid", "a.po", "msgctxt \"K\"\nmsgid \"a\"\nmsgid \"b\"\nmsgstr \"c\"\n", 3, "msgid without msgstr"},
};

TEST(QdfSource, NamesTheLineOfMalformedSources) {
  for (const BadCase& c : kBad) {
    ParsedSource source;
    Diagnostics d;
    EXPECT_FALSE(ParseOne(c.file, c.input, &source, &d)) << c.name << ": got success, expected an error";
    bool found = false;
    // found is or-ed over all items, so the order of the findings and any extra warnings or notes
    // do not matter.
    for (const Diagnostic& item : d.items)
      found = found || (item.severity == SEVERITY_ERROR && item.line == c.line && item.file == c.file &&
                        item.message.find(c.fragment) != std::string::npos);
    EXPECT_TRUE(found) << c.name << ": got\n" << Describe(d) << "expected an error at " << c.file << ":" << c.line
                       << " saying \"" << c.fragment << "\"";
  }
}

// A fuzzy flag left pending at the end of one source must not mark the
// first entry of the next call.
TEST(QdfSource, KeepsNothingBetweenCalls) {
  // One Diagnostics collects both calls, and only the second call's result and messages are
  // checked. The first source ends with a fuzzy flag and no entry after it. If that flag carried
  // over, B would be shown by its msgid, as the fuzzy good case shows, and the result would be
  // "B=b|" instead of "B=2|".
  ParsedSource first, second;
  Diagnostics d;
  ParseOne("a.po", "msgctxt \"A\"\nmsgid \"a\"\nmsgstr \"1\"\n#, fuzzy\n", &first, &d);
  ASSERT_TRUE(ParseOne("b.po", "msgctxt \"B\"\nmsgid \"b\"\nmsgstr \"2\"\n", &second, &d));
  EXPECT_EQ(MessagesOf(second), "B=2|") << "got other messages, expected the entry of the second call";
}

// The extension match ignores case ("x/DE.PO") and looks only at the last path part.
// "dir.po/messages", a bare "po" and a name without an extension all go to the key-value reader.
TEST(QdfSource, ChoosesTheReaderByExtension) {
  const struct {
    const char* path;
    SourceKind kind;
  } cases[] = {{"de.po", SOURCE_PO},      {"x/DE.PO", SOURCE_PO},  {"t.pot", SOURCE_PO},
               {"msgs.txt", SOURCE_KV},   {"po", SOURCE_KV},       {"dir.po/messages", SOURCE_KV},
               {"messages", SOURCE_KV}};
  for (const auto& c : cases)
    EXPECT_EQ(SourceKindOf(c.path), c.kind) << c.path << ": got the other reader";
}

}  // namespace

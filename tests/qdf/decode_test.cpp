// Sources in other charsets are decoded whole before they are read: a
// source saved in Shift_JIS, GBK, Big5, UTF-16 or UTF-32 builds the same
// file as its UTF-8 twin; one that does not decode gets one error. And the
// other way: a data file's text that --codepage cannot decode is a warning.
#include <gtest/gtest.h>

#include <stdio.h>

#include "platform/codepage.h"
#include "tests/qdf/qdf_test_util.h"
#include "tools/qdf/dump.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/report.h"
#include "tools/qdf/source.h"
#include "tools/qdf/textcode.h"

namespace {

// How a fixture is saved: a code page through the platform's converter (the
// same one qdf decodes with, used the other way), or UTF-16/32 written here.
struct Saving {
  // Windows code page number handed to Utf8ToCodepage. Zero sends Save down its own Unicode path,
  // where `unicode` picks the encoding.
  uint32_t codepage;   // 0: Unicode
  // Read only when codepage is 0. Save matches "UTF-8" exactly, takes the first six characters to
  // choose 2- or 4-byte units, and the last two to choose the byte order.
  const char* unicode; // "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "UTF-8"
  // Whether a byte-order mark goes first: EF BB BF for UTF-8, else U+FEFF written in the chosen
  // unit size and order.
  bool bom;
};

// Appends the low `size` bytes of `value`, most significant first when bigEndian. Example: 0xFEFF
// with size 2 gives FF FE little-endian and FE FF big-endian; with size 4 big-endian it gives 00
// 00 FE FF.
void PutUnit(uint32_t value, size_t size, bool bigEndian, std::string* out) {
  // For big-endian the byte index is counted from the other end: with size 4, i=0 takes bits 24 to
  // 31 and i=3 takes bits 0 to 7.
  for (size_t i = 0; i < size; ++i) out->push_back((char)(value >> (8 * (bigEndian ? size - 1 - i : i)) & 0xFF));
}

// `utf8` as the saving has it; false when the code page cannot hold it.
bool Save(const std::string& utf8, const Saving& s, std::string* out) {
  // Cleared first because the UTF-16/32 path only appends, and callers may pass a buffer that
  // already holds data.
  out->clear();
  // Code-page path: the platform converter does the whole conversion. Any status but CODEPAGE_OK
  // makes Save return false, and the test's ASSERT then reports that the text does not fit the
  // charset.
  if (s.codepage) return Utf8ToCodepage(s.codepage, utf8, out) == CODEPAGE_OK;
  std::string name = s.unicode;
  // UTF-8 needs no conversion: the text passes through, behind the three-byte mark when asked.
  if (name == "UTF-8") {
    *out = (s.bom ? "\xEF\xBB\xBF" : "") + utf8;
    return true;
  }
  // Any name starting "UTF-16" gives 2-byte units; every other name reaching here gives 4.
  size_t unit = name.compare(0, 6, "UTF-16") == 0 ? 2 : 4;
  // Only a trailing "BE" selects big-endian; "LE" or anything else writes little-endian.
  bool big = name.compare(name.size() - 2, 2, "BE") == 0;
  // The mark is one code unit, so a reader can learn both unit size and byte order from it.
  // UTF-16LE gives FF FE; UTF-32BE gives 00 00 FE FF.
  if (s.bom) PutUnit(0xFEFF, unit, big, out);
  // Walks the UTF-8 one code point at a time; `at` moves by the sequence length that
  // Utf8SequenceAt reports.
  for (size_t at = 0; at < utf8.size();) {
    uint32_t c = 0;
    size_t n = Utf8SequenceAt(utf8, at, &c);
    // A length of zero means no code point could be read there, so no fixture is produced.
    if (!n) return false;
    at += n;
    // Code points above U+FFFF need a surrogate pair in UTF-16. Example: U+1F600 minus 0x10000 is
    // 0xF600. Its top ten bits, 0x3D, give the high unit 0xD83D, and its low ten bits, 0x200, give
    // the low unit 0xDE00.
    if (unit == 2 && c >= 0x10000) {
      PutUnit(0xD800 + ((c - 0x10000) >> 10), 2, big, out);
      PutUnit(0xDC00 + ((c - 0x10000) & 0x3FF), 2, big, out);
    } else {
      // UTF-16 characters up to U+FFFF, and every UTF-32 character, fit in one unit.
      PutUnit(c, unit, big, out);
    }
  }
  return true;
}

// Whether a double-byte character of the saved bytes has 0x5C as its
// second byte: the fixture then holds what a parser reading bytes trips on.
bool HasBackslashTrailByte(const std::string& bytes) {
  // Starts at 1 so every byte has a predecessor. Only byte pairs are checked, not where characters
  // start, so a backslash after any byte of 0x81 or above counts.
  for (size_t i = 1; i < bytes.size(); ++i)
    if (bytes[i] == '\\' && (unsigned char)bytes[i - 1] >= 0x81) return true;
  return false;
}

std::string PoFixture(const char* charset, const std::string& text, bool faulty) {
  // Line 8 holds the fault of the faulty twin, the same line in every charset.
  return std::string("# fixture\nmsgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=") + charset +
         "\\n\"\n\nmsgctxt \"ERMSG_00\"\nmsgid \"x\"\nmsgstr \"" + (faulty ? "\\q" : "") + text +
         "\"\n\nmsgctxt \"ERMSG_XX\"\nmsgid \"y\"\nmsgstr \"" + text + " \\\\ \\\"q\\\" \\x41\\101\"\n";
}

std::string KvFixture(const std::string& text, bool faulty) {
  return "# fixture\n\nERMSG_00 = " + text + "\n#\n#\n#\n" + (faulty ? "ERMSG_01 = \\q\n" : "") + "ERMSG_XX = \"" + text +
         " \\\\ \\\"q\\\" \\x41\\101\"\n";
}

// One row: a source saved in some charset that must build like its UTF-8 twin.
struct TwinCase {
  const char* name;
  const char* file;     // a.po or a.txt
  const char* charset;  // what the .po header names
  Saving saving;
  const char* text;     // UTF-8
  // Target code page given to BuildBytes for both twins; it can differ from the saving's. GB18030
  // is saved with 54936 but built as 936, and ISO-8859-1 is saved with 28591 but built as 1252.
  uint32_t codepage;    // of the built file
  // Set only on the double-byte code-page rows, where a naive byte parser would take 0x5C as a
  // backslash.
  bool backslashTrail;  // the saved text must hold a 0x5C trail byte
};

// Rows whose header says UTF-8 but are saved as UTF-16/32 check that the mark wins over the
// header. For .txt rows the charset is empty and KvFixture ignores it.
const TwinCase kTwins[] = {
    {"Shift_JIS with 0x5C trail bytes", "a.po", "Shift_JIS", {932, "", false}, "ソフト表示 予能", 932, true},
    {"CP932 named so", "a.po", "CP932", {932, "", false}, "ソフト表示 予能", 932, true},
    {"windows-31j named so", "a.po", "windows-31j", {932, "", false}, "予定表", 932, true},
    {"GBK with 0x5C trail bytes", "a.po", "GBK", {936, "", false}, "乗嘰塡 中文", 936, true},
    {"GB18030", "a.po", "GB18030", {54936, "", false}, "乗嘰塡 中文", 936, true},
    {"Big5 with 0x5C trail bytes", "a.po", "Big5", {950, "", false}, "功許蓋 中文", 950, true},
    {"EUC-KR", "a.po", "EUC-KR", {949, "", false}, "한국어 오류", 949, false},
    {"ISO-8859-1", "a.po", "ISO-8859-1", {28591, "", false}, "Größe öffnen", 1252, false},
    {"windows-1251", "a.po", "windows-1251", {1251, "", false}, "Ошибка", 1251, false},
    {"UTF-8 with a byte-order mark", "a.po", "UTF-8", {0, "UTF-8", true}, "ソフト表示", 932, false},
    {"UTF-16LE with a byte-order mark (Notepad's Unicode)", "a.po", "UTF-8", {0, "UTF-16LE", true}, "ソフト表示 予能",
     932, false},
    {"UTF-16BE with a byte-order mark", "a.po", "UTF-8", {0, "UTF-16BE", true}, "乗嘰塡 中文", 936, false},
    {"UTF-32LE with a byte-order mark", "a.po", "UTF-8", {0, "UTF-32LE", true}, "功許蓋 中文", 950, false},
    {"UTF-32BE with a byte-order mark", "a.po", "UTF-8", {0, "UTF-32BE", true}, "Größe öffnen", 1252, false},
    {"plain source, UTF-8 with a byte-order mark", "a.txt", "", {0, "UTF-8", true}, "ソフト表示", 932, false},
    {"plain source, UTF-16LE with a byte-order mark", "a.txt", "", {0, "UTF-16LE", true}, "ソフト表示 予能", 932,
     false},
    {"plain source, UTF-16BE with a byte-order mark", "a.txt", "", {0, "UTF-16BE", true}, "Ошибка", 1251, false},
    {"plain source, UTF-32LE with a byte-order mark", "a.txt", "", {0, "UTF-32LE", true}, "한국어 오류", 949, false},
    {"plain source, UTF-32BE with a byte-order mark", "a.txt", "", {0, "UTF-32BE", true}, "功許蓋", 950, false},
};

// For each row and for both a clean and a faulty fixture, the saved copy and its UTF-8 twin are
// built with the same target code page. A clean pair must give equal bytes. A faulty saved copy
// must give no file and exactly one error, on the twin's line.
TEST(QdfDecode, SourcesInOtherCharsetsBuildLikeTheirUtf8Twins) {
  for (const TwinCase& c : kTwins) {
    // The file name's kind picks which fixture builder is used.
    bool po = SourceKindOf(c.file) == SOURCE_PO;
    for (bool faulty : {false, true}) {
      // The twin's header always names UTF-8, so only the saved copy depends on decoding.
      std::string utf8 = po ? PoFixture("UTF-8", c.text, faulty) : KvFixture(c.text, faulty);
      std::string saved;
      ASSERT_TRUE(Save(po ? PoFixture(c.charset, c.text, faulty) : KvFixture(c.text, faulty), c.saving, &saved))
          << c.name << ": got no fixture, expected the text to fit the charset";
      // Guards the fixture itself: without a 0x5C trail byte the row would not test what its name
      // says.
      if (c.backslashTrail) {
        ASSERT_TRUE(HasBackslashTrailByte(saved)) << c.name << ": got a fixture without a 0x5C trail byte, expected one";
      }
      Diagnostics twinD, savedD;
      // BuildBytes returns an empty vector when the source has errors; the checks below rely on
      // this.
      std::vector<uint8_t> twin = BuildBytes(c.file, utf8, c.codepage, &twinD);
      std::vector<uint8_t> built = BuildBytes(c.file, saved, c.codepage, &savedD);
      if (!faulty) {
        ASSERT_FALSE(twin.empty()) << c.name << ": got errors for the UTF-8 twin:\n" << Describe(twinD);
        // Compared as hex strings so a mismatch prints readable bytes.
        EXPECT_EQ(HexBytes(std::string(built.begin(), built.end())), HexBytes(std::string(twin.begin(), twin.end())))
            << c.name << ": got these bytes, expected those of the UTF-8 twin; diagnostics:\n" << Describe(savedD);
        continue;
      }
      // Lines keep their numbers through decoding: the fault is on line 8 (7 in a plain source).
      uint32_t line = po ? 8 : 7;
      EXPECT_TRUE(built.empty()) << c.name << " with a fault: got a file, expected none";
      // Exactly one error: decoding must add nothing on top of the escape error.
      EXPECT_EQ(savedD.Count(SEVERITY_ERROR), 1) << c.name << " with a fault: got\n" << Describe(savedD)
                                                  << "expected one error";
      // The position must be 0: the description must begin with this finding, as "file:line:
      // error: ...".
      EXPECT_EQ(Describe(savedD).find(std::string(c.file) + ":" + std::to_string(line) + ": error: unknown escape \\q"),
                0u)
          << c.name << " with a fault: got\n" << Describe(savedD) << "expected \"unknown escape \\q\" on line " << line;
    }
  }
}

// The charset a source was read in is the one a byte-order mark names,
// else the header's; the texts are UTF-8 from then on.
TEST(QdfDecode, NamesTheCharsetItReadIn) {
  const struct {
    const char* name;
    const char* file;
    const char* charset;
    Saving saving;
    const char* expected;
  } cases[] = {
      {"header's Shift_JIS", "a.po", "Shift_JIS", {932, "", false}, "Shift_JIS"},
      {"byte-order mark over the header", "a.po", "UTF-8", {0, "UTF-16BE", true}, "UTF-16BE"},
      {"template placeholder", "a.po", "CHARSET", {0, "UTF-8", false}, "UTF-8"},
      {"plain UTF-32LE", "a.txt", "", {0, "UTF-32LE", true}, "UTF-32LE"},
  };
  for (const auto& c : cases) {
    std::string saved;
    bool po = SourceKindOf(c.file) == SOURCE_PO;
    // 予 is the only message text, so messages[0] below is it.
    ASSERT_TRUE(Save(po ? PoFixture(c.charset, "予", false) : KvFixture("予", false), c.saving, &saved)) << c.name;
    ParsedSource source;
    Diagnostics d;
    // ParseOne returns false when it reports errors.
    ASSERT_TRUE(ParseOne(c.file, saved, &source, &d)) << c.name << ": got errors:\n" << Describe(d);
    // `charset` records the decoding actually used, not just what the header says.
    EXPECT_EQ(source.charset, c.expected) << c.name << ": got this charset, expected the other";
    ASSERT_FALSE(source.messages.empty()) << c.name;
    // Stored texts are UTF-8 whatever the source's encoding.
    EXPECT_EQ(source.messages[0].text.bytes, "予") << c.name << ": got this text, expected 予 in UTF-8";
  }
}

// UTF-16LE without a mark. The cases below use it both for whole sources and for pieces spliced
// around raw surrogate units.
std::string Utf16LeNoBom(const std::string& utf8) {
  std::string out;
  Save(utf8, {0, "UTF-16LE", false}, &out);
  return out;
}

// As Utf16LeNoBom, big-endian.
std::string Utf16BeNoBom(const std::string& utf8) {
  std::string out;
  Save(utf8, {0, "UTF-16BE", false}, &out);
  return out;
}

// Each row is a source that cannot be decoded. ParseOne must fail with a single conversion error
// on the first bad line, and its message must hold every listed fragment.
TEST(QdfDecode, ASourceThatDoesNotDecodeGetsOneError) {
  const std::string sjisHeader = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=Shift_JIS\\n\"\n\n";
  const struct {
    const char* name;
    const char* file;
    std::string bytes;
    uint32_t line;
    std::vector<const char*> fragments;
  } cases[] = {
      {"Shift_JIS with bad trail bytes on lines 7 and 10", "a.po",
       sjisHeader + "msgctxt \"A\"\nmsgid \"a\"\nmsgstr \"\x81\x7F\"\nmsgctxt \"B\"\nmsgid \"b\"\nmsgstr \"\x81\x7F\"\n", 7,
       {"not valid Shift_JIS", "header names on line 3", "iconv"}},
      {"Shift_JIS cut off after a lead byte", "a.po", sjisHeader + "msgctxt \"A\"\nmsgid \"a\"\nmsgstr \"x\x81", 7,
       {"not valid Shift_JIS"}},
      {"no charset: Latin-1 bytes on lines 2 and 3 are no UTF-8", "a.po",
       "msgctxt \"A\"\nmsgid \"Gr\xF6\xDF" "e\"\nmsgstr \"\xF6\"\n", 2, {"not valid UTF-8", "byte 0xF6", "charset="}},
      {"plain source in Latin-1", "a.txt", "ERMSG_00 = ok\nERMSG_01 = Gr\xF6\xDF" "e\nERMSG_02 = \xF6\n", 2,
       {"not valid UTF-8", "plain source is UTF-8", "iconv -f"}},
      {"UTF-16LE without a byte-order mark", "a.po",
       Utf16LeNoBom("msgctxt \"A\"\nmsgid \"a\"\nmsgstr \"b\"\nmsgctxt \"B\"\nmsgid \"a\"\nmsgstr \"b\"\n"), 1,
       {"saved as UTF-16?", "iconv -f UTF-16LE -t UTF-8"}},
      {"plain UTF-16BE without a byte-order mark", "a.txt", Utf16BeNoBom("ERMSG_00 = a\nERMSG_01 = b\n"), 1,
       {"saved as UTF-16?", "iconv -f UTF-16BE -t UTF-8"}},
      {"UTF-16LE with a lone surrogate on line 3", "a.txt",
       std::string("\xFF\xFE", 2) + Utf16LeNoBom("# a\n# b\nERMSG_00 = ") + std::string("\x00\xD8", 2) +
           Utf16LeNoBom("\nERMSG_01 = ") + std::string("\x00\xDC", 2) + Utf16LeNoBom("\n"),
       3, {"not valid UTF-16LE", "byte-order mark"}},
      {"UTF-32BE cut in the middle of a unit", "a.txt",
       std::string("\0\0\xFE\xFF", 4) + std::string("\0\0\0A\0\0", 6), 1, {"not valid UTF-32BE", "middle"}},
      {"a charset no host knows", "a.po",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=NO-SUCH-SET\\n\"\n\nmsgctxt \"A\"\nmsgid \"a\"\n"
       "msgstr \"b\"\n",
       3, {"charset \"NO-SUCH-SET\" is not known"}},
  };
  for (const auto& c : cases) {
    ParsedSource source;
    Diagnostics d;
    EXPECT_FALSE(ParseOne(c.file, c.bytes, &source, &d)) << c.name << ": got no error, expected one";
    // One finding for the whole source: it is decoded whole, so the first failure stops it.
    ASSERT_EQ(d.items.size(), 1u) << c.name << ": got\n" << Describe(d) << "expected exactly one finding";
    const Diagnostic& e = d.items[0];
    EXPECT_EQ(e.severity, SEVERITY_ERROR) << c.name << ": got " << FormatDiagnostic(e) << ", expected an error";
    EXPECT_EQ(e.id, "conversion") << c.name << ": got id " << e.id << ", expected conversion";
    EXPECT_EQ(e.line, c.line) << c.name << ": got line " << e.line << ", expected " << c.line;
    for (const char* fragment : c.fragments)
      EXPECT_NE(e.message.find(fragment), std::string::npos)
          << c.name << ": got \"" << e.message << "\", expected it to say " << fragment;
  }
}

// A German file read with the Japanese code page: every text that does not
// decode exactly is a warning naming its record, and is written escaped so
// that it still builds back to the same bytes.
TEST(QdfDecode, TextsTheCodePageCannotDecodeAreWarnedAbout) {
  const struct {
    const char* name;
    std::vector<QdfMessage> messages;
    uint32_t codepage;
    // Each expected warning's offset and record key, written in order as "offset:key|"; an empty
    // string means none.
    const char* warnings;  // "offset:key|" of each not-decoded warning
    const char* fragment;  // in the first warning
  } cases[] = {
      {"German read as 932: private-use characters", {{"ERMSG_00", "ok"}, {"ERMSG_01", "Gr\xF6\xDF" "e"}}, 932,
       "88:ERMSG_01|", "private-use"},
      {"a byte 1252 leaves undefined", {{"ERMSG_XX", "a\x81" "b"}}, 1252, "72:ERMSG_XX|", "byte 0x81 at 1"},
      {"a lead byte without its trail byte", {{"ERMSG_00", "\x93"}, {"ERMSG_02", "x\x93\xFA"}}, 932, "72:ERMSG_00|",
       "0x93"},
      {"Japanese read as 932", {{"ERMSG_00", "\x93\xFA\x96\x7B"}}, 932, "", ""},
      {"German read as 1252", {{"ERMSG_00", "Gr\xF6\xDF" "e"}}, 1252, "", ""},
      {"no code page: everything escaped, nothing to warn about", {{"ERMSG_00", "Gr\xF6\xDF" "e"}}, 0, "", ""},
  };
  for (const auto& c : cases) {
    // BuildMessageFile writes the binary file. Check walks it into the report that DumpSource
    // reads.
    QdfImage image = BuildMessageFile(c.messages);
    CheckReport r = Check(image);
    // Both dump forms must give the same warnings and both must build back.
    for (bool po : {false, true}) {
      const char* how = po ? " (.po dump)" : " (plain dump)";
      Diagnostics findings;
      DumpOptions options;
      options.po = po;
      // Zero means no code page: every non-ASCII text is escaped, so nothing is warned about.
      options.codepage = c.codepage;
      // Findings are collected here rather than printed.
      options.findings = &findings;
      bool lossy = false;
      std::string dump = DumpSource(r, options, &lossy);
      std::string got;
      for (const Diagnostic& d : findings.items) {
        EXPECT_EQ(d.severity, SEVERITY_WARNING) << c.name << how << ": got " << FormatDiagnostic(d);
        EXPECT_EQ(d.id, "not-decoded") << c.name << how << ": got " << FormatDiagnostic(d);
        // The key is taken from character 7 up to the first colon: messages begin "record " and
        // then the key, as the CLI test's "record ERMSG_00: its text ..." shows.
        got += std::to_string(d.offset) + ":" + d.message.substr(7, d.message.find(':') - 7) + "|";
      }
      EXPECT_EQ(got, c.warnings) << c.name << how << ": got these warnings, expected the others:\n" << Describe(findings);
      // The fragment is only checked when a warning exists; rows without warnings carry "".
      if (!findings.items.empty()) {
        EXPECT_NE(findings.items[0].message.find(c.fragment), std::string::npos)
            << c.name << how << ": got \"" << findings.items[0].message << "\", expected it to name " << c.fragment;
      }
      // Writing an undecodable text escaped keeps its bytes, so it must not count as lossy.
      EXPECT_FALSE(lossy) << c.name << how << ": got lossy, expected an escaped text to be no loss";
      // The dump builds back to the same bytes: escapes are the file's bytes.
      Diagnostics d;
      // Rebuilding with the same code page must give the original bytes: escapes are written back
      // as they are, and decoded texts are encoded again.
      std::vector<uint8_t> again = BuildBytes(po ? "d.po" : "d.txt", dump, c.codepage, &d);
      EXPECT_EQ(again, image.bytes) << c.name << how << ": got other bytes from the dump, expected the same:\n"
                                    << dump << Describe(d);
    }
    // The check command's path: a fresh report, with not-decoded findings added for the code page.
    CheckReport checked = Check(image);
    AddDecodingFindings(&checked, c.codepage);
    // `*c.warnings != 0` is true exactly when the row expects warnings.
    EXPECT_EQ(checked.findings.HasId("not-decoded"), *c.warnings != 0)
        << c.name << ": check got findings\n" << Describe(checked.findings) << "expected not-decoded "
        << (*c.warnings ? "among them" : "not among them");
  }
}

// What a script sees: dump, check and show warn and exit 1 for the wrong
// code page, and exit 0 for the right one.
TEST(QdfDecode, WrongCodePageExitsWithWarnings) {
  TempDir dir("qdf-decode");
  // The rows' expectations show the first record's text decoding under 1252 but not under 932.
  QdfImage image = BuildMessageFile({{"ERMSG_00", "Gr\xF6\xDF" "e"}, {"ERMSG_XX", "other"}});
  std::string file = dir.Write("de.qdf", image.bytes);
  const struct {
    const char* name;
    std::string arguments;
    // 1 when a not-decoded warning was given, 0 otherwise.
    int exitCode;
    bool warns;
  } cases[] = {
      {"dump as 932", "dump " + file + " --codepage 932", 1, true},
      {"dump --po as 932", "dump " + file + " --po --codepage 932", 1, true},
      {"show as 932", "show " + file + " 0 1 --codepage 932", 1, true},
      {"check as 932", "check " + file + " --codepage 932", 1, true},
      {"dump as 1252", "dump " + file + " --codepage 1252", 0, false},
      {"show as 1252", "show " + file + " --codepage 1252", 0, false},
      {"check as 1252", "check " + file + " --codepage 1252", 0, false},
      {"show without a code page", "show " + file, 0, false},
  };
  for (const auto& c : cases) {
    Outcome r = Qdf(dir, c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": got exit " << r.exitCode << ", expected " << c.exitCode
                                      << "; stderr:\n" << r.err;
    // The warning may go to either stream, so both are searched.
    std::string said = r.out + r.err;
    // Every command must word the warning the same way, with the same offset in decimal and hex.
    std::string expected = file + ": offset 72 (0x48): warning: record ERMSG_00: its text is shown escaped";
    EXPECT_EQ(said.find(expected) != std::string::npos, c.warns)
        << c.name << ": got\n" << said << (c.warns ? "expected" : "expected no") << " warning " << expected;
  }
}

}  // namespace

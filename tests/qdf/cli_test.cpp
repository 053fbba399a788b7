// The qdf program as a script runs it: arguments, exit codes, messages.
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <sstream>

#include "tests/qdf/qdf_test_util.h"
#include "tests/support/temp_dir.h"
#include "tools/qdf/escape.h"

namespace {

// Help and version are the only calls here that must exit 0 with no data file. Each fragment is
// searched for on its own in stdout, so the help text may reorder or reword around them, but
// dropping a command, "exit codes", "--json" or either finding name fails this test.
TEST(QdfCli, AnswersHelpAndVersion) {
  TempDir dir("qdf-cli");
  Outcome help = Qdf(dir, "--help");
  EXPECT_EQ(help.exitCode, 0) << "got this exit code for --help, expected 0";
  for (const char* part : {"build SOURCE... -o FILE", "dump FILE", "check FILE", "show FILE", "exit codes", "--json",
                           "byte-order mark", "not-decoded"})
    EXPECT_NE(help.out.find(part), std::string::npos) << "got help without \"" << part << "\":\n" << help.out;
  Outcome commandHelp = Qdf(dir, "build --help");
  EXPECT_EQ(commandHelp.exitCode, 0) << "got this exit code for build --help, expected 0";
  Outcome version = Qdf(dir, "--version");
  EXPECT_EQ(version.exitCode, 0);
  // Only the first four bytes are compared, so any version text after "qdf " passes.
  EXPECT_EQ(version.out.compare(0, 4, "qdf "), 0) << "got version output " << version.out;
}

// Each case is a command line that must be refused as a usage error: exit code 2 and stderr
// holding the fragment.
TEST(QdfCli, RefusesBadCommandLines) {
  TempDir dir("qdf-cli");
  // A real, readable source lets the build cases fail on the argument alone rather than on a
  // missing file.
  std::string src = WriteText(dir, "m.txt", "ERMSG_XX = x\n");
  const struct {
    const char* name;
    std::string arguments;
    const char* fragment;
  } cases[] = {
      {"no command", "", "no command"},
      {"unknown command", "frobnicate", "unknown command"},
      {"build without -o", "build " + src, "needs -o"},
      {"build without sources", "build -o " + dir.path() + "/x.qdf", "at least one source"},
      {"-o without a value", "build " + src + " -o", "needs a value"},
      {"unknown option", "check --frob x.qdf", "unknown option --frob"},
      {"bad code page", "build " + src + " -o " + dir.path() + "/x.qdf --codepage abc", "--codepage wants"},
      {"unknown code page", "build " + src + " -o " + dir.path() + "/x.qdf --codepage 12345", "not known"},
      {"check with two files", "check a b", "one data file"},
      {"show with a bad code", "show " + src + " 99999999999", "not a 32-bit code"},
  };
  // "show with a bad code" passes 99999999999, which is above 2^32 - 1 = 4294967295 and so cannot
  // be a 32-bit code, whatever its sign.
  for (const auto& c : cases) {
    Outcome r = Qdf(dir, c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.name << ": got this exit code, expected 2; stderr:\n" << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << c.name << ": got stderr\n" << r.err
                                                         << "expected it to say " << c.fragment;
  }
}

// What a test script does: qdf build src -o out, then look at the file.
TEST(QdfCli, BuildsWhatTheLibraryLoads) {
  TempDir dir("qdf-cli");
  // The source mixes a comment line, a bare text and a quoted text. The quotes are not part of the
  // text, so the records must equal the builder's "zero" and "other".
  std::string src = WriteText(dir, "m.txt", "# test\nERMSG_00 = zero\nERMSG_XX = \"other\"\n");
  std::string out = dir.path() + "/TRAMOLED.QDF";
  Outcome r = Qdf(dir, "build " + src + " -o " + out);
  EXPECT_EQ(r.exitCode, 0) << "got this exit code, expected 0; stderr:\n" << r.err;
  // Only the part LibraryPart keeps is compared with the builder's bytes.
  std::string bytes = LibraryPart(ReadFile(out));
  std::vector<uint8_t> expected = BuildMessageFile({{"ERMSG_00", "zero"}, {"ERMSG_XX", "other"}}).bytes;
  EXPECT_EQ(HexBytes(bytes), HexBytes(std::string(expected.begin(), expected.end())))
      << "got these bytes, expected the builder's layout";

  // Three codes take the three lookup paths. Code 0 has its own record. Code 1 maps to ERMSG_01,
  // which the source lacks, so it falls back to ERMSG_XX. Code -1 is outside 0..15 and also falls
  // back. The output must name each reason.
  Outcome show = Qdf(dir, "show " + out + " 0 1 -1");
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_EQ(show.out,
            "0: \"zero\"  (its own text, ERMSG_00)\n"
            "1: \"other\"  (fallback ERMSG_XX: ERMSG_01 has no text)\n"
            "-1: \"other\"  (fallback ERMSG_XX: the code is outside 0..15)\n")
      << "got this show output, expected the other";
}

// A malformed source must exit 2, name the file and line, and write no output file.
TEST(QdfCli, MalformedSourcesNameTheLineAndWriteNothing) {
  TempDir dir("qdf-cli");
  const struct {
    const char* name;
    const char* file;
    const char* source;
    const char* where;  // "file:line:" behind the directory
  } cases[] = {
      {"unterminated string", "a.txt", "ERMSG_00 = fine\nERMSG_01 = \"open\n", "a.txt:2: error: unterminated string"},
      {"neither a key nor a comment", "b.txt", "ERMSG_00 = fine\n\nwhat is this\n", "b.txt:3: error: expected KEY"},
      {"po unterminated string", "c.po", "msgctxt \"ERMSG_00\"\nmsgid \"x\"\nmsgstr \"y\n", "c.po:3: error: unterminated"},
      {"text of 290 bytes", "d.txt", nullptr, "d.txt:1: error: text of \"ERMSG_00\" is 290 bytes"},
      {"unmappable character", "e.txt", "ERMSG_00 = \xE6\x97\xA5\n", "e.txt:1: error: text of \"ERMSG_00\": U+65E5"},
  };
  for (const auto& c : cases) {
    // A null source stands for the over-long case, built here as 290 'a' bytes; ASCII stays 290
    // bytes in code page 1252.
    std::string text = c.source ? c.source : "ERMSG_00 = " + std::string(290, 'a') + "\n";
    std::string src = WriteText(dir, c.file, text);
    std::string out = dir.path() + "/out.qdf";
    // Code page 1252 is given to every case, so U+65E5 fails conversion, while the ASCII cases
    // convert unchanged.
    Outcome r = Qdf(dir, "build " + src + " -o " + out + " --codepage 1252");
    EXPECT_EQ(r.exitCode, 2) << c.name << ": got this exit code, expected 2";
    // WriteText returns the path inside dir, and the diagnostic repeats the source path as given,
    // so the full directory must come before "file:line:".
    EXPECT_NE(r.err.find(dir.path() + "/" + c.where), std::string::npos)
        << c.name << ": got stderr\n" << r.err << "expected " << c.where;
    // Every case uses the same out path. Since none may create it, a file left by an earlier case
    // would also fail here.
    EXPECT_FALSE(Exists(out)) << c.name << ": got an output file, expected none";
  }
}

// A finding's level decides the exit code: notes give 0, warnings 1, errors 2. Build gives 0 for
// warnings unless --werror, which makes it 2 and keeps the file unwritten.
TEST(QdfCli, ExitCodesFollowTheWorstFinding) {
  TempDir dir("qdf-cli");
  const struct {
    const char* name;
    const char* source;
    const char* extra;
    int build;  // exit code of build
    int check;  // exit code of check on the result
  } cases[] = {
      {"clean", "ERMSG_00 = a\nERMSG_XX = b\n", "", 0, 0},
      {"only notes", "ermsg_00 = a\nERMSG_XX = b\n", "", 0, 0},
      // Like msgfmt, build succeeds when it wrote the file; check still reports.
      {"warning", "ERMSG_7 = a\nERMSG_XX = b\n", "", 0, 1},
      {"warning made an error", "ERMSG_7 = a\nERMSG_XX = b\n", "--werror", 2, -1},
  };
  // The counter gives each case its own output file, so a later check never reads an earlier
  // case's result.
  int n = 0;
  for (const auto& c : cases) {
    std::string src = WriteText(dir, "m.txt", c.source);
    std::string out = dir.path() + "/" + std::to_string(n++) + ".qdf";
    Outcome b = Qdf(dir, "build " + src + " -o " + out + " " + c.extra);
    EXPECT_EQ(b.exitCode, c.build) << c.name << ": build gave this exit code, expected the other; stderr:\n" << b.err;
    // A check code of -1 marks a build that must fail; only the file's absence is tested.
    if (c.check < 0) {
      EXPECT_FALSE(Exists(out)) << c.name << ": got an output file, expected none";
      continue;
    }
    Outcome k = Qdf(dir, "check " + out);
    EXPECT_EQ(k.exitCode, c.check) << c.name << ": check gave this exit code, expected the other:\n" << k.out;
  }
  // A missing data file is exit 2 with the reason on stdout, where check writes its report.
  Outcome missing = Qdf(dir, "check " + dir.path() + "/none.qdf");
  EXPECT_EQ(missing.exitCode, 2) << "got this exit code for a missing file, expected 2";
  EXPECT_NE(missing.out.find("cannot open"), std::string::npos) << missing.out;
  // The builder's output with "OTHER" as its last argument is what the message calls a file
  // without section; check must give 2.
  std::string broken = dir.Write("broken.qdf", BuildMessageFile(TypicalMessages(), nullptr, {}, "OTHER"));
  EXPECT_EQ(Qdf(dir, "check " + broken).exitCode, 2) << "got this exit code for a file without section, expected 2";
}

// Every report must be JSON a machine can read; python, when there, judges.
TEST(QdfCli, CheckJsonIsValidJson) {
  // system() is non-zero when python3 or its json module is missing; the test skips rather than
  // fails.
  if (system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 to read the JSON";
  TempDir dir("qdf-cli");
  // The second file holds a 300-byte text and a key of a control byte, high bytes, a quote and a
  // backslash, which the JSON must escape. The third is an empty image.
  const std::vector<QdfImage> files = {
      BuildMessageFile(TypicalMessages()),
      BuildMessageFile({{"ERMSG_00", std::string(300, 'a')}, {"\x01\x80\xFF\"\\", "x"}}),
      QdfImage(),
  };
  for (size_t i = 0; i < files.size(); ++i) {
    std::string path = dir.Write("f" + std::to_string(i) + ".qdf", files[i]);
    std::string json = dir.path() + "/report.json";
    // The program path is quoted for the shell. ";" lets python read the report even when check
    // exits non-zero, while the show command uses "&&", so show must exit 0 on all three files,
    // the empty one included.
    std::string command = std::string("'") + QDF_PROGRAM + "' check --json " + path + " >" + json +
                          "; python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + json;
    EXPECT_EQ(system(command.c_str()), 0) << "file " << i << ": got JSON python cannot read:\n" << ReadFile(json);
    std::string show = std::string("'") + QDF_PROGRAM + "' show --json " + path + " >" + json +
                       " && python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + json;
    EXPECT_EQ(system(show.c_str()), 0) << "file " << i << ": got show JSON python cannot read:\n" << ReadFile(json);
  }
}

// Both dump formats must rebuild to the original bytes, and dump without -o must print exactly
// what it writes with -o.
TEST(QdfCli, DumpWritesASourceThatBuildsTheSameFile) {
  TempDir dir("qdf-cli");
  std::string a = dir.Write("a.qdf", BuildMessageFile(TypicalMessages()));
  std::string src = dir.path() + "/a.txt", po = dir.path() + "/a.po";
  EXPECT_EQ(Qdf(dir, "dump " + a + " -o " + src).exitCode, 0);
  EXPECT_EQ(Qdf(dir, "dump --po " + a + " -o " + po).exitCode, 0);
  for (const std::string& source : {src, po}) {
    std::string b = source + ".qdf";
    Outcome r = Qdf(dir, "build " + source + " -o " + b);
    EXPECT_EQ(r.exitCode, 0) << source << ": " << r.err;
    // LibraryPart is applied only to the rebuilt file; a holds the builder's bytes directly.
    EXPECT_EQ(HexBytes(LibraryPart(ReadFile(b))), HexBytes(ReadFile(a))) << source << ": got other bytes, expected the original";
  }
  Outcome toStdout = Qdf(dir, "dump " + a);
  EXPECT_EQ(toStdout.out, ReadFile(src)) << "got another dump on stdout than in the file";
}

// The English source kept in the repository builds cleanly and fills the
// whole table with texts the library takes whole.
TEST(QdfCli, DefaultEnglishSourceIsClean) {
  TempDir dir("qdf-cli");
  std::string out = dir.path() + "/TRAMOLED.QDF";
  // --werror turns any warning in the shipped source into a failed build.
  Outcome b = Qdf(dir, std::string("build ") + QDF_DEFAULT_SOURCE + " -o " + out + " --werror");
  ASSERT_EQ(b.exitCode, 0) << b.err;
  // The file is read back in-process, so findings and table entries are inspected directly instead
  // of parsed from stdout.
  CheckReport r = CheckDataFile(out);
  EXPECT_EQ(r.ExitCode(), 0) << Describe(r.findings);
  EXPECT_TRUE(r.findings.items.empty()) << "got findings, expected none:\n" << Describe(r.findings);
  // Every table entry must be loaded, and each text must be between 11 and 289 bytes; 290 is the
  // length the build refuses.
  ASSERT_EQ(r.table.size(), 17u);
  for (const TableEntryInfo& e : r.table) {
    EXPECT_TRUE(e.loaded) << e.key << ": got no text, expected one";
    EXPECT_GT(e.text.size(), 10u) << e.key << ": got a text this short";
    EXPECT_LT(e.text.size(), 290u) << e.key << ": got a text the library would refuse";
  }
}

}  // namespace

namespace {

// A German entry whose header names the code page; `extra` goes into the
// header. The file is saved in UTF-8, or in code page 1252 when its charset
// says so.
std::string HeaderPo(const std::string& codepageLine, const std::string& charset = "UTF-8") {
  // The ü is written as two UTF-8 bytes or as the single byte 0xFC, so the file's bytes match the
  // charset its header declares.
  std::string u = charset == "UTF-8" ? "\xC3\xBC" : "\xFC";
  // codepageLine goes into the header entry as it stands; an empty one leaves only a blank line
  // before the message.
  return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + charset + "\\n\"\n" + codepageLine +
         "\nmsgctxt \"ERMSG_00\"\nmsgid \"Paper jam\"\nmsgstr \"Papierstau im F" + u + "hrungsbereich\"\n";
}

// An X-Codepage header or a code-page charset replaces --codepage. The option beats the header,
// and X-Codepage beats the charset. Success cases must match the --codepage 1252 build byte for
// byte.
TEST(QdfCli, HeaderCodepageStandsInForTheOption) {
  TempDir dir("qdf-cli");
  std::string plain = WriteText(dir, "plain.po", HeaderPo(""));
  Outcome reference = Qdf(dir, "build " + plain + " -o " + dir.path() + "/ref.qdf --codepage 1252");
  ASSERT_EQ(reference.exitCode, 0) << "reference build: got this exit code, expected 0; stderr:\n" << reference.err;
  std::string expected = ReadFile(dir.path() + "/ref.qdf");
  // The reference only counts if ü really became the single byte 0xFC.
  ASSERT_NE(expected.find("F\xFChrung"), std::string::npos) << "reference build: got no cp1252 \xC3\xBC in the file";
  const struct {
    const char* name;
    const char* header;
    const char* option;
    int exitCode;
    const char* fragment;  // in stderr, or "" for a file equal to the reference
    const char* charset = "UTF-8";
  } cases[] = {
      {"header alone", "\"X-Codepage: 1252\\n\"", "", 0, ""},
      {"header as a name", "\"X-Codepage: cp1252\\n\"", "", 0, ""},
      {"option wins over the header", "\"X-Codepage: 1251\\n\"", "--codepage 1252", 0, ""},
      {"header followed", "\"X-Codepage: 1251\\n\"", "", 2, "U+00FC"},
      {"header not a code page", "\"X-Codepage: latin\\n\"", "", 2, "X-Codepage \"latin\""},
      {"a code-page charset stands in for both", "", "", 0, "", "CP1252"},
      {"the note names it", "", "", 0, "code page 1252 is taken from charset CP1252 [codepage-from-charset]",
       "CP1252"},
      {"X-Codepage wins over the charset", "\"X-Codepage: 1251\\n\"", "", 2, "U+00FC", "CP1252"},
      {"a UTF-8 source without either stays UTF-8", "", "", 0, "[not-converted]"},
  };
  for (const auto& c : cases) {
    std::string src = WriteText(dir, "h.po", HeaderPo(c.header, c.charset));
    std::string out = dir.path() + "/h.qdf";
    // Removing the old output keeps a success case from passing on the previous case's file.
    remove(out.c_str());
    Outcome r = Qdf(dir, "build " + src + " -o " + out + " " + c.option);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": got this exit code, expected " << c.exitCode << "; stderr:\n"
                                      << r.err;
    // An empty fragment means the file is compared with the reference. Otherwise stderr is
    // searched. For example, code page 1251 has no ü, so it reports U+00FC.
    if (*c.fragment) {
      EXPECT_NE(r.err.find(c.fragment), std::string::npos) << c.name << ": got stderr\n" << r.err << "expected "
                                                           << c.fragment;
    } else {
      EXPECT_EQ(LibraryPart(ReadFile(out)), LibraryPart(expected)) << c.name << ": got a file unlike the --codepage 1252 build";
    }
  }
}

}  // namespace

namespace {

// The shipped template is what qdf derives from the English source; only the
// comment naming the tool that made it may differ.
TEST(QdfCli, TemplateMatchesTheShippedOne) {
  TempDir dir("qdf-cli");
  std::string source = QDF_DEFAULT_SOURCE;
  // messages.pot sits beside the default source. Its comment naming what made it is swapped for
  // the tool's wording, and then the rest must match byte for byte.
  std::string shipped = ReadFile(source.substr(0, source.find_last_of('/')) + "/messages.pot");
  ASSERT_FALSE(shipped.empty()) << "got no data/messages.pot";
  const std::string script = "Made by data/make-template.sh", tool = "Made by qdf template";
  size_t at = shipped.find(script);
  ASSERT_NE(at, std::string::npos) << "got a template whose comment does not say what made it";
  shipped.replace(at, script.size(), tool);
  Outcome r = Qdf(dir, "template " + source + " -o " + dir.path() + "/t.pot");
  ASSERT_EQ(r.exitCode, 0) << "got this exit code, expected 0; stderr:\n" << r.err;
  EXPECT_EQ(ReadFile(dir.path() + "/t.pot"), shipped) << "got a template unlike data/messages.pot";
}

// A Latin-1 source must give a UTF-8 template that keeps the other header lines. Each translated
// msgstr becomes the msgid, with 0xFC re-encoded as C3 BC and escaped quotes kept. An untranslated
// entry keeps its msgid, and every msgstr is left empty.
TEST(QdfCli, TemplateTakesTextsAsUtf8) {
  TempDir dir("qdf-cli");
  std::string src = WriteText(dir, "l1.po",
                              "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n"
                              "\"Project-Id-Version: demo 2\\n\"\n\n"
                              "msgctxt \"ERMSG_00\"\nmsgid \"x\"\nmsgstr \"F\xFChrung \\\"a\\\"\"\n\n"
                              "msgctxt \"ERMSG_01\"\nmsgid \"Untranslated\"\nmsgstr \"\"\n");
  Outcome r = Qdf(dir, "template " + src);
  ASSERT_EQ(r.exitCode, 0) << "got this exit code, expected 0; stderr:\n" << r.err;
  for (const char* part : {"Project-Id-Version: demo 2\\n", "charset=UTF-8",
                           "msgctxt \"ERMSG_00\"\nmsgid \"F\xC3\xBChrung \\\"a\\\"\"\nmsgstr \"\"\n",
                           "msgctxt \"ERMSG_01\"\nmsgid \"Untranslated\"\nmsgstr \"\"\n"})
    EXPECT_NE(r.out.find(part), std::string::npos) << "got template\n" << r.out << "expected it to hold " << part;
}

}  // namespace

namespace {

// What a shell command prints to stdout and stderr together.
std::string RunShell(const TempDir& dir, const std::string& command) {
  // stdout and stderr go to one log file, overwritten on each call, and "(failed)" is appended
  // when the exit status is non-zero.
  std::string log = dir.path() + "/run.log";
  int status = system((command + " >" + log + " 2>&1").c_str());
  return ReadFile(log) + (status == 0 ? "" : "(failed)");
}

// A shipped file dumped with the template merges back into it whole.
TEST(QdfCli, DumpWithTheTemplateMergesBack) {
  TempDir dir("qdf-cli");
  std::string source = QDF_DEFAULT_SOURCE;
  std::string data = source.substr(0, source.find_last_of('/'));
  std::string built = dir.path() + "/de.qdf";
  Outcome b = Qdf(dir, "build " + data + "/de.po --codepage 1252 -o " + built);
  ASSERT_EQ(b.exitCode, 0) << "build of de.po: got this exit code, expected 0; stderr:\n" << b.err;
  const struct {
    const char* name;
    std::string option;
    bool keepsAll;  // 17 translated after msgmerge
  } cases[] = {
      {"with the template", "--template " + data + "/messages.pot", true},
      {"without it (msgids are the German texts)", "", false},
  };
  for (const auto& c : cases) {
    std::string dump = dir.path() + "/de.dump.po", merged = dir.path() + "/de.merged.po";
    Outcome d = Qdf(dir, "dump " + built + " --po --codepage 1252 " + c.option + " -o " + dump);
    ASSERT_EQ(d.exitCode, 0) << c.name << ": dump got this exit code, expected 0; stderr:\n" << d.err;
    std::string merge = RunShell(dir, "msgmerge -q " + dump + " " + data + "/messages.pot -o " + merged);
    ASSERT_EQ(merge.find("(failed)"), std::string::npos) << c.name << ": msgmerge failed:\n" << merge;
    std::string stats = RunShell(dir, "msgfmt --statistics -o /dev/null " + merged);
    // The prefix is exactly 23 characters. The period right after "messages" means no fuzzy or
    // untranslated count follows.
    bool all = stats.compare(0, 23, "17 translated messages.") == 0;
    EXPECT_EQ(all, c.keepsAll) << c.name << ": got msgfmt --statistics \"" << stats << "\", expected "
                               << (c.keepsAll ? "" : "fewer than ") << "17 translated messages";
  }
}

}  // namespace

namespace {

// A translation layered over a fallback: each key from the first source
// that has it, and nothing shadowed that check would flag for ever.
TEST(QdfCli, LayeredSourcesWriteNoShadowedRecord) {
  // Sources are layered: each key comes from the first source that has it. ERMSG_00 and ERMSG_XX
  // come from de.txt, and only ERMSG_01 is filled from en.txt. The shadowed English texts must not
  // be written, so check stays at 0 and gives no duplicate-key.
  TempDir dir("qdf-cli");
  std::string first = WriteText(dir, "de.txt", "ERMSG_00 = Null\nERMSG_XX = Sonst\n");
  std::string second = WriteText(dir, "en.txt", "ERMSG_00 = zero\nERMSG_01 = one\nERMSG_XX = other\n");
  std::string out = dir.path() + "/x.qdf";
  Outcome b = Qdf(dir, "build " + first + " " + second + " -o " + out);
  ASSERT_EQ(b.exitCode, 0) << "got this exit code, expected 0; stderr:\n" << b.err;
  EXPECT_EQ(b.err.find("duplicate-key"), std::string::npos) << "got stderr\n" << b.err << "expected no duplicate-key";
  EXPECT_NE(b.err.find("en.txt: note: ERMSG_01 came from this source"), std::string::npos)
      << "got stderr\n" << b.err << "expected a note that ERMSG_01 came from en.txt";
  Outcome c = Qdf(dir, "check " + out);
  EXPECT_EQ(c.exitCode, 0) << "check: got this exit code, expected 0; stdout:\n" << c.out;
  Outcome d = Qdf(dir, "dump " + out);
  // The records of the first source come before those filled from the second.
  const char* expected = "ERMSG_00 = \"Null\"\nERMSG_XX = \"Sonst\"\nERMSG_01 = \"one\"\n";
  EXPECT_NE(d.out.find(expected), std::string::npos) << "got the records\n" << d.out << "expected\n" << expected;
  // A source layered over itself leaves every key to the first copy, so the later one supplies
  // nothing.
  Outcome same = Qdf(dir, "build " + second + " " + second + " -o " + dir.path() + "/y.qdf");
  EXPECT_EQ(same.err.find("from-later-source"), std::string::npos)
      << "a source layered over itself: got stderr\n" << same.err << "expected no key from the later one";
}

}  // namespace

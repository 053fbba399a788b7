// What a translator, a support engineer and an attacker met: each row one
// way the tool used to degrade in silence or break on accepted input, run
// as a script runs qdf.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/qdf/qdf_test_util.h"

namespace {

// A .po file: header lines (each "Name: value"), then KEY=msgid=msgstr
// entries, a leading '~' marking one fuzzy.
std::string Po(const std::string& header, const std::vector<std::string>& entries) {
  // The empty msgid and msgstr open the header entry, whose lines follow as given and end with a
  // blank line.
  std::string po = "msgid \"\"\nmsgstr \"\"\n" + header + "\n";
  for (std::string e : entries) {
    bool fuzzy = !e.empty() && e[0] == '~';
    if (fuzzy) e.erase(0, 1);
    // Splits at the first two '=' signs: the key and msgid cannot hold '=', while msgstr takes the
    // rest. For example, "~K=a=b" becomes a fuzzy entry with context K, msgid "a" and msgstr "b";
    // "ERMSG_XX=x=" gives an empty msgstr.
    size_t a = e.find('='), b = e.find('=', a + 1);
    po += std::string(fuzzy ? "#, fuzzy\n" : "") + "msgctxt \"" + e.substr(0, a) + "\"\nmsgid \"" +
          e.substr(a + 1, b - a - 1) + "\"\nmsgstr \"" + e.substr(b + 1) + "\"\n\n";
  }
  return po;
}

// Header lines are written as quoted PO strings with an escaped \n, the form Charset and Codepage
// also produce.
const std::string kUtf8 = "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
std::string Charset(const std::string& c) { return "\"Content-Type: text/plain; charset=" + c + "\\n\"\n"; }
std::string Codepage(const std::string& c) { return "\"X-Codepage: " + c + "\\n\"\n"; }

struct Row {
  const char* name;
  std::string source;     // written as s.po (raw bytes)
  std::string arguments;  // S is the source's path, O the output's
  int exitCode;
  // An empty says matches any output, and it also makes the loop below require that the row raise
  // no warning of its own.
  std::string says;       // in standard error (or output) of the build
  // Left empty, the row is not shown after the build.
  std::string shows = "";  // in `qdf show O 3` after a build that wrote O
};

TEST(QdfPipeline, NeverDegradesInSilence) {
  const std::string ru = "ERMSG_03=Missing=\xD0\x9D\xD0\xB5\xD1\x82";  // "Нет"
  const Row rows[] = {
      {"fuzzy entry ships its English text, with a warning", Po(kUtf8 + Codepage("1251"), {"~" + ru}), "build S -o O",
       0, "entry \"ERMSG_03\" is fuzzy: its msgid, the English text, stands in", "3: \"Missing\""},
      {"--use-fuzzy takes the translation", Po(kUtf8 + Codepage("1251"), {"~" + ru}), "build S -o O --use-fuzzy", 0,
       "is fuzzy: its translation is taken", "3: \"\xD0\x9D\xD0\xB5\xD1\x82\""},
      {"--werror refuses a fuzzy entry", Po(kUtf8 + Codepage("1251"), {"~" + ru}), "build S -o O --werror", 2,
       "[werror]"},
      {"--statistics counts like msgfmt", Po(kUtf8 + Codepage("1251"), {"~" + ru, "ERMSG_XX=x=", "ERMSG_00=a=b"}),
       "build S -o O --statistics", 0, "1 translated messages, 1 fuzzy translations, 1 untranslated messages."},
      {"no code page anywhere", Po(kUtf8, {ru}), "build S -o O", 2,
       "non-ASCII text (the source is UTF-8) but no code page for the host"},
      {"--codepage contradicting X-Codepage names both", Po(kUtf8 + Codepage("1251"), {ru}),
       "build S -o O --codepage 866", 2, "--codepage 866 contradicts the header's X-Codepage 1251 (code page 1251)"},
      {"--codepage contradicting a Windows charset names both", Po(Charset("windows-1251"), {"ERMSG_03=Missing=\xCD\xE5\xF2"}),
       "build S -o O --codepage 1252", 2, "--codepage 1252 contradicts the header's charset windows-1251"},
      {"UTF-7 is refused", Po(Charset("UTF-7"), {"ERMSG_XX=x=+AEE-"}), "build S -o O", 2,
       "charset \"UTF-7\" does not keep ASCII as ASCII"},
      {"EBCDIC is refused", Po(Charset("IBM037"), {"ERMSG_XX=x=y"}), "build S -o O", 2,
       "charset \"IBM037\" does not keep ASCII as ASCII"},
      {"HZ is refused", Po(Charset("HZ-GB-2312"), {"ERMSG_XX=x=y"}), "build S -o O", 2,
       "charset \"HZ-GB-2312\" does not keep ASCII as ASCII"},
      {"a legacy charset over UTF-8 bytes looks like UTF-8",
       Po(Charset("windows-1254"), {"ERMSG_03=Missing=\xC4\xB0\xC5\x9Flem"}), "build S -o O", 0,
       "the header names charset windows-1254, but every non-ASCII byte of the file forms a UTF-8 sequence"},
      {"ISO-8859-9 text that happens to hold no UTF-8 is not warned about",
       Po(Charset("ISO-8859-9") + Codepage("1254"), {"ERMSG_03=Missing=\xDD\xFElem"}), "build S -o O", 0, "",
       "3: \"\xC4\xB0\xC5\x9Flem\""},
      {"X-Codepage as windows-N", Po(kUtf8 + Codepage("windows-1254"), {"ERMSG_03=Missing=\xC4\xB0\xC5\x9Flem"}),
       "build S -o O", 0, "", "3: \"\xC4\xB0\xC5\x9Flem\""},
      {"X-Codepage as cpN", Po(kUtf8 + Codepage("cp1254"), {"ERMSG_03=Missing=\xC4\xB0\xC5\x9Flem"}), "build S -o O",
       0, "", "3: \"\xC4\xB0\xC5\x9Flem\""},
      {"X-Codepage that is no code page", Po(kUtf8 + Codepage("latin"), {"ERMSG_XX=x=y"}), "build S -o O", 2,
       "X-Codepage \"latin\" is not a code page"},
      {"a plural-forms error hides no other error",
       "msgctxt \"ERMSG_01\"\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n\n"
       "msgctxt \"ERMSG_02\"\nmsgid \"b\"\nmsgstr \"\xE4\xBB\x96\"\n",
       "build S -o O --codepage 1251", 2, "U+4ED6"},
      {"Vietnamese NFC text goes into code page 1258", Po(kUtf8 + Codepage("1258"), {"ERMSG_03=Missing=Thi\xE1\xBA\xBFu"}),
       "build S -o O", 0, "", "3: \"Thi"},
  };
  for (const Row& r : rows) {
    TempDir dir("qdf-pipeline");
    std::string source = WriteText(dir, "s.po", r.source), output = dir.path() + "/o.qdf";
    std::string arguments = r.arguments;
    // "build" has no capital S, so the first 'S' is the source placeholder. It is replaced before
    // O is searched for.
    arguments.replace(arguments.find('S'), 1, source);
    // The leading space picks out the placeholder, and the +1 skips past that space before
    // replacing the O.
    arguments.replace(arguments.find(" O") + 1, 1, output);
    Outcome b = Qdf(dir, arguments);
    EXPECT_EQ(b.exitCode, r.exitCode) << r.name << ": got exit code " << b.exitCode << ", expected " << r.exitCode
                                      << "; stderr:\n" << b.err;
    EXPECT_NE((b.err + b.out).find(r.says), std::string::npos)
        << r.name << ": got\n" << b.err << "expected it to say " << r.says;
    // A row without a finding of its own gets none (the missing fallback of
    // these one-entry files aside).
    size_t at = 0;
    // Every warning line must carry [no-fallback]. When no newline follows, eol is npos, and
    // searching again from npos ends the loop.
    while (r.says.empty() && (at = b.err.find("warning", at)) != std::string::npos) {
      size_t eol = b.err.find('\n', at);
      EXPECT_NE(b.err.substr(at, eol - at).find("[no-fallback]"), std::string::npos)
          << r.name << ": got a warning, expected none:\n" << b.err;
      at = eol;
    }
    if (!r.shows.empty()) {
      // Runs show with the argument 3. The expected text starts with "3: ", the form seen in the
      // rows' shows column.
      Outcome s = Qdf(dir, "show " + output + " 3");
      EXPECT_NE(s.out.find(r.shows), std::string::npos) << r.name << ": got shown\n" << s.out << s.err
                                                        << "expected " << r.shows;
    }
  }
}

// Outputs: an input is never one, long names work, and devices, FIFOs and
// the standard streams are written to, never replaced.
TEST(QdfPipeline, OutputsAreWrittenWhereTheyAreNamed) {
  TempDir dir("qdf-pipeline");
  std::string src = WriteText(dir, "m.txt", "ERMSG_00 = zero\nERMSG_XX = other\n");
  std::string qdf = dir.path() + "/m.qdf";
  // The built file serves as the input for the dump and check rows.
  ASSERT_EQ(Qdf(dir, "build " + src + " -o " + qdf).exitCode, 0);
  std::string pot = WriteText(dir, "t.pot", "msgctxt \"ERMSG_00\"\nmsgid \"zero\"\nmsgstr \"\"\n");
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string arguments;
    std::string prefix;
    int exitCode;
    const char* says;
  } rows[] = {
      {"dump's --template as its output", "dump " + qdf + " --po --template " + pot + " -o " + pot, "", 2,
       "the output is the input"},
      {"an output name of 244 bytes", "build " + src + " -o " + dir.path() + "/" + std::string(240, 'n') + ".qdf", "",
       0, ""},
      {"an output name of 255 bytes", "build " + src + " -o " + dir.path() + "/" + std::string(251, 'n') + ".qdf", "",
       0, ""},
      {"a 255-byte --dot output", "check " + qdf + " --dot " + dir.path() + "/" + std::string(251, 'd') + ".dot", "",
       0, ""},
      {"/dev/null as the output", "build " + src + " -o /dev/null", "", 0, ""},
      {"/dev/stdout as the output", "build " + src + " -o /dev/stdout", "", 0, ""},
      {"/dev/stderr as the --dot output", "check " + qdf + " --dot /dev/stderr", "", 0, "digraph"},
      {"a FIFO as the output", "build " + src + " -o " + fifo, "(timeout 20 cat " + fifo + " > " + dir.path() +
       "/from-fifo &);", 0, ""},
      {"show on a FIFO", "show " + fifo, "timeout 20", 2, "FIFO"},
  };
  for (const auto& r : rows) {
    Outcome o = Qdf(dir, r.arguments, r.prefix);
    EXPECT_EQ(o.exitCode, r.exitCode) << r.name << ": got exit code " << o.exitCode << ", expected " << r.exitCode
                                      << "; stderr:\n" << o.err;
    EXPECT_NE((o.err + o.out).find(r.says), std::string::npos) << r.name << ": got\n" << o.err << "expected " << r.says;
  }
  struct stat st;
  for (const char* path : {"/dev/null"}) {
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << path << ": got it replaced, expected the device to stay";
  }
  // lstat looks at the path itself, so these must still be links after qdf wrote through them.
  for (const char* path : {"/dev/stdout", "/dev/stderr"}) {
    ASSERT_EQ(lstat(path, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << path << ": got it replaced by a file, expected the link to stay";
  }
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "got the FIFO replaced, expected it to stay";
  // The reader ends once qdf closed the FIFO; give it a moment to write.
  for (int i = 0; i < 50 && ReadFile(dir.path() + "/from-fifo").size() < ReadFile(qdf).size(); ++i) usleep(100000);
  // The copy received through the FIFO and the regular build must agree in what LibraryPart takes
  // from each.
  EXPECT_EQ(LibraryPart(ReadFile(dir.path() + "/from-fifo")), LibraryPart(ReadFile(qdf)))
      << "got other bytes through the FIFO, expected the build's";
}

}  // namespace

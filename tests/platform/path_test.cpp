// Splitting and joining UTF-8 paths exactly, within the system's limit and never beyond a buffer.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/os.h"
#include "platform/path.h"

namespace {

// Repeats `piece` until the text holds `units` UTF-16 units.
std::string Units(const std::string& piece, size_t units) {
  // Whole pieces are appended until the count reaches `units`, so the result may overshoot when a
  // piece is more than one unit; the pieces used here are one unit each.
  std::string out;
  while (PathUnits(out.data(), out.size()) < units) out += piece;
  return out;
}

// The expected drive, directory and name of one path, compared as substrings in order.
struct SplitCase {
  const char* name;
  std::string path;
  std::string drive;
  std::string dir;
  std::string fname;
};

TEST(SplitPath, GivesDriveDirectoryAndNameOfUtf8Paths) {
  const SplitCase cases[] = {
      {"drive and directory", "C:\\Drivers\\x64\\TRAMOLEW.dll", "C:", "\\Drivers\\x64\\", "TRAMOLEW.dll"},
      {"forward slashes", "d:/a/b/name.ext", "d:", "/a/b/", "name.ext"},
      {"mixed separators", "C:\\a/b\\c", "C:", "\\a/b\\", "c"},
      {"network share", "\\\\server\\share\\drv\\x.dll", "", "\\\\server\\share\\drv\\", "x.dll"},
      {"long-path form", "\\\\?\\C:\\d\\x.dll", "", "\\\\?\\C:\\d\\", "x.dll"},
      {"bare name", "TRAMOLEU.DLL", "", "", "TRAMOLEU.DLL"},
      {"drive without directory", "C:TRAMOLEU.DLL", "C:", "", "TRAMOLEU.DLL"},
      {"empty", "", "", "", ""},
      {"digit is no drive", "1:\\x.dll", "", "1:\\", "x.dll"},
      {"drive A:", "A:\\x.dll", "A:", "\\", "x.dll"},
      {"drive Z:, Wine's root", "Z:\\x.dll", "Z:", "\\", "x.dll"},
      {"drive a:", "a:\\x.dll", "a:", "\\", "x.dll"},
      {"drive z:", "z:\\x.dll", "z:", "\\", "x.dll"},
      {"@ before A is no drive", "@:\\x.dll", "", "@:\\", "x.dll"},
      {"[ after Z is no drive", "[:\\x.dll", "", "[:\\", "x.dll"},
      {"` before a is no drive", "`:\\x.dll", "", "`:\\", "x.dll"},
      {"{ after z is no drive", "{:\\x.dll", "", "{:\\", "x.dll"},
      {"one character", "C", "", "", "C"},
      {"drive alone", "C:", "C:", "", ""},
      {"letter outside ASCII is no drive", "\xC3\x84:\\x.dll", "", "\xC3\x84:\\", "x.dll"},
      {"Cyrillic", "C:\\\xD0\x94\xD1\x80\xD0\xB0\xD0\xB9\xD0\xB2\xD0\xB5\xD1\x80\\x.dll", "C:",
       "\\\xD0\x94\xD1\x80\xD0\xB0\xD0\xB9\xD0\xB2\xD0\xB5\xD1\x80\\", "x.dll"},
      // 表 and ソ end in 0x5C in code page 932; in UTF-8 no byte of a
      // character is a separator.
      {"CJK", "C:\\\xE8\xA1\xA8\\\xE3\x82\xBD.dll", "C:", "\\\xE8\xA1\xA8\\", "\xE3\x82\xBD.dll"},
      {"name of 600 bytes", "C:\\d\\" + std::string(600, 'n'), "C:", "\\d\\", std::string(600, 'n')},
  };
  for (const SplitCase& c : cases) {
    PathParts parts;
    // SplitPath returns 1 and three byte lengths, looking for the terminator only within
    // OS_LONG_PATH_BYTES.
    ASSERT_EQ(SplitPath(c.path.c_str(), OS_LONG_PATH_BYTES, &parts), 1) << c.name;
    // The lengths must cover the whole path with no gap or overlap, which is what lets callers
    // rebuild the path from its parts.
    ASSERT_EQ(parts.drive + parts.dir + parts.name, c.path.size()) << c.name << ": parts do not add up";
    // The drive is the leading part, the directory follows it, and the name is everything after,
    // so the three substrings are taken from consecutive offsets.
    EXPECT_EQ(c.path.substr(0, parts.drive), c.drive) << c.name;
    EXPECT_EQ(c.path.substr(parts.drive, parts.dir), c.dir) << c.name;
    EXPECT_EQ(c.path.substr(parts.drive + parts.dir), c.fname) << c.name;
  }
  // Sixteen 'a' bytes with a limit of 16 hold no terminator, so SplitPath returns 0.
  PathParts parts;
  std::string unterminated(16, 'a');
  EXPECT_EQ(SplitPath(unterminated.data(), 16, &parts), 0) << "no terminator within the limit";
}

// Sequences of one to three bytes count one unit each and four-byte sequences count two, as a
// surrogate pair: the four-byte character gives 2, and two four-byte characters give 4.
TEST(PathUnits, CountsUtf16UnitsOfUtf8) {
  const struct {
    const char* name;
    const char* text;
    size_t units;
  } cases[] = {
      {"ASCII", "abc", 3},
      {"Latin with diacritic", "\xC4\x88" "afe", 4},
      {"Cyrillic", "\xD0\x94\xD0\xB0", 2},
      {"CJK", "\xE6\x95\xB0\xE6\x8D\xAE", 2},
      {"the last three-byte lead, EF (fullwidth A)", "\xEF\xBC\xA1", 1},
      {"outside the BMP is a surrogate pair", "\xF0\x9F\x96\xA8", 2},
      {"planes 15 and 16 too (lead bytes F3, F4)", "\xF3\xB0\x80\x80\xF4\x8F\xBF\xBD", 4},
  };
  // The count is computed a second time only to print it when the expectation fails.
  for (const auto& c : cases)
    EXPECT_EQ(PathUnits(c.text, strlen(c.text)), c.units) << c.name << ": got " << PathUnits(c.text, strlen(c.text))
                                                          << ", expected " << c.units;
}

// Utf8IsValid returns 1 or 0 for exactly the given number of bytes; the "ab" cases show that a
// lead byte beyond the count is never read, while a sequence cut off by the count is refused.
TEST(Utf8IsValid, RefusesWhatTheSystemCannotConvert) {
  const struct {
    const char* name;
    std::string text;
    int valid;
    size_t bytes = std::string::npos;  // how many of the text's bytes are checked (all)
  } cases[] = {
      {"ASCII", "C:\\a", 1},
      {"only the bytes asked for: a lead byte just past them is not read", "ab\xC3", 1, 2},
      {"only the bytes asked for: a sequence cut by them is", "ab\xC3\xA9", 0, 3},
      {"two, three and four bytes", "\xC4\x88\xE6\x95\xB0\xF0\x9F\x96\xA8", 1},
      {"each range at its edges: U+007F, U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFD, U+10000, U+40000, "
       "U+10FFFF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF1\x80\x80\x80"
       "\xF4\x8F\xBF\xBF", 1},
      {"overlong two bytes from C1", "\xC1\xBF", 0},
      {"overlong three bytes just below U+0800", "\xE0\x9F\xBF", 0},
      {"last surrogate", "\xED\xBF\xBF", 0},
      {"lone continuation byte", "\x80", 0},
      {"a continuation byte followed by three more", "\x81\x90\x80\x80", 0},
      {"cut-off sequence", "\xE6\x95", 0},
      {"overlong slash", "\xC0\xAF", 0},
      {"overlong three bytes", "\xE0\x80\xAF", 0},
      {"encoded surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"code-page byte", "Caf\xE9", 0},
      {"lead byte above F4", "\xF5\x80\x80\x80", 0},
      {"lead byte without its continuation", "\xC4" "A", 0},
      {"a lead byte where a continuation belongs", "\xC3\xC3", 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
  };
  for (const auto& c : cases) {
    // npos stands for the whole text, so most cases need no explicit count.
    size_t bytes = c.bytes == std::string::npos ? c.text.size() : c.bytes;
    int got = Utf8IsValid(c.text.data(), bytes);
    EXPECT_EQ(got, c.valid) << c.name << ": got " << got << ", expected " << c.valid;
  }
}

// One module path and the sibling path expected from it.
struct SiblingCase {
  const char* name;
  std::string path;
  std::string expected;  // empty: not built
};

TEST(SiblingPath, JoinsDriveDirectoryAndFixedNameOrRefuses) {
  // "C:" + dir + "TRAMOLED.QDF" (12) is 259 units when dir is 245 units.
  const std::string dir245 = "\\" + std::string(243, 'd') + "\\";
  // One more unit in the directory makes 260 units, the first length refused.
  const std::string dir246 = "\\" + std::string(244, 'd') + "\\";
  // The same limit in scripts of two and three bytes a character.
  const std::string cyr245 = "\\" + Units("\xD0\x96", 243) + "\\";
  const std::string cyr246 = "\\" + Units("\xD0\x96", 244) + "\\";
  const std::string cjk245 = "\\" + Units("\xE6\x95\xB0", 243) + "\\";
  const std::string cjk246 = "\\" + Units("\xE6\x95\xB0", 244) + "\\";
  // Only the drive and directory count toward the limit: the 600-byte file name is dropped and the
  // result stays short, while a 300-letter directory is refused.
  const SiblingCase cases[] = {
      {"typical", "C:\\Drivers\\TRAMOLEW.dll", "C:\\Drivers\\TRAMOLED.QDF"},
      {"share", "\\\\srv\\s\\TRAMOLEW.dll", "\\\\srv\\s\\TRAMOLED.QDF"},
      {"no module path", "", "TRAMOLED.QDF"},
      {"bare name", "x.dll", "TRAMOLED.QDF"},
      {"Latin diacritic", "C:\\\xC4\x88" "afe\\TRAMOLEW.dll", "C:\\\xC4\x88" "afe\\TRAMOLED.QDF"},
      {"259 units, ASCII", "C:" + dir245 + "a.dll", "C:" + dir245 + "TRAMOLED.QDF"},
      {"260 units, ASCII", "C:" + dir246 + "a.dll", ""},
      {"259 units, Cyrillic", "C:" + cyr245 + "a.dll", "C:" + cyr245 + "TRAMOLED.QDF"},
      {"260 units, Cyrillic", "C:" + cyr246 + "a.dll", ""},
      {"259 units, CJK (745 bytes)", "C:" + cjk245 + "a.dll", "C:" + cjk245 + "TRAMOLED.QDF"},
      {"260 units, CJK", "C:" + cjk246 + "a.dll", ""},
      {"long file name, short directory", "C:\\d\\" + std::string(600, 'n'), "C:\\d\\TRAMOLED.QDF"},
      {"directory of 300", "C:\\" + std::string(300, 'd') + "\\a.dll", ""},
      {"no terminator within the longest path", std::string(OS_LONG_PATH_BYTES, 'd'), ""},
      {"invalid UTF-8 bytes count no units but still bytes", "C:\\" + std::string(800, '\x80') + "\\a", ""},
      // "C:\" + k bytes + "\" + "TRAMOLED.QDF" is k + 16 bytes: the buffer holds 777 and a terminator.
      {"777 bytes of few units", "C:\\" + std::string(761, '\x80') + "\\a",
       "C:\\" + std::string(761, '\x80') + "\\TRAMOLED.QDF"},
      {"778 bytes of few units", "C:\\" + std::string(762, '\x80') + "\\a", ""},
  };
  for (const SiblingCase& c : cases) {
    // Eight extra bytes filled with 'G' lie past OS_PATH_BYTES, so any write beyond the buffer
    // shows in the last check.
    char out[OS_PATH_BYTES + 8];
    memset(out, 'G', sizeof out);
    // The drive and directory of the path are kept and the fixed name appended; an empty path or a
    // bare name gives the fixed name alone, for example "x.dll" gives "TRAMOLED.QDF".
    PathVerdict built = BuildSiblingPath(c.path.c_str(), "TRAMOLED.QDF", out);
    // A refusal must report PATH_TOO_LONG and leave an empty string rather than partial text.
    EXPECT_EQ(built, c.expected.empty() ? PATH_TOO_LONG : PATH_BUILT) << c.name;
    EXPECT_EQ(std::string(out), c.expected) << c.name;
    EXPECT_EQ(std::string(out + OS_PATH_BYTES, 8), std::string(8, 'G')) << c.name << ": wrote past the buffer";
  }
}

// Each refusal gets its own verdict: null or empty gives PATH_NO_PATH, and a path rooted neither
// by a leading separator nor by a drive letter with a separator gives PATH_NOT_ROOTED.
TEST(RootedSiblingPath, SaysWhichRuleRefused) {
  const struct {
    const char* name;
    const char* path;
    PathVerdict verdict;
  } cases[] = {
      {"drive and directory", "C:\\d\\DRV.DLL", PATH_BUILT},
      {"share", "\\\\srv\\s\\DRV.DLL", PATH_BUILT},
      {"POSIX absolute", "/opt/d/DRV.DLL", PATH_BUILT},
      {"null", nullptr, PATH_NO_PATH},
      {"empty", "", PATH_NO_PATH},
      {"bare name", "DRV.DLL", PATH_NOT_ROOTED},
      {"bare name starting with a non-ASCII letter", "\xC4\x88" "afe\\DRV.DLL", PATH_NOT_ROOTED},
      {"drive without directory", "C:DRV.DLL", PATH_NOT_ROOTED},
      {"relative directory", "d\\DRV.DLL", PATH_NOT_ROOTED},
      {"drive-relative directory", "C:d\\DRV.DLL", PATH_NOT_ROOTED},
      {"drive A:", "A:\\d\\DRV.DLL", PATH_BUILT},
      {"drive Z:, Wine's root", "Z:\\d\\DRV.DLL", PATH_BUILT},
      {"drive a:", "a:\\d\\DRV.DLL", PATH_BUILT},
      {"drive z:", "z:\\d\\DRV.DLL", PATH_BUILT},
      {"@: is no drive", "@:\\d\\DRV.DLL", PATH_NOT_ROOTED},
      {"[: is no drive", "[:\\d\\DRV.DLL", PATH_NOT_ROOTED},
      {"`: is no drive", "`:\\d\\DRV.DLL", PATH_NOT_ROOTED},
      {"{: is no drive", "{:\\d\\DRV.DLL", PATH_NOT_ROOTED},
      {"root directory only", "\\DRV.DLL", PATH_BUILT},
  };
  for (const auto& c : cases) {
    char out[OS_PATH_BYTES];
    memset(out, 'G', sizeof out);
    PathVerdict got = BuildRootedSiblingPath(c.path, "TRAMOLEU.DLL", out);
    EXPECT_EQ(got, c.verdict) << c.name << ": got verdict " << got << ", expected " << c.verdict;
    // Every refused path must leave a terminator in the first byte, overwriting the 'G' fill.
    if (c.verdict != PATH_BUILT) {
      EXPECT_EQ(out[0], '\0') << c.name << ": refused path left text";
    }
  }
  char out[OS_PATH_BYTES];
  // A 260-letter directory exceeds the limit even though the path is rooted.
  std::string tooLong = "C:\\" + std::string(260, 'd') + "\\DRV.DLL";
  EXPECT_EQ(BuildRootedSiblingPath(tooLong.c_str(), "TRAMOLEU.DLL", out), PATH_TOO_LONG);
  // A path with no terminator within the longest path is reported as PATH_TOO_LONG, like an
  // overflow.
  std::string unsplittable = "C:\\" + std::string(OS_LONG_PATH_BYTES, 'd');
  EXPECT_EQ(BuildRootedSiblingPath(unsplittable.c_str(), "TRAMOLEU.DLL", out), PATH_TOO_LONG)
      << "no terminator within the longest path";
}

// Folding covers only ASCII letters, and the comparison ends at the count or at a terminator
// common to both strings.
TEST(Strnicmp, IgnoresAsciiCaseOnlyAndStopsAtTheCount) {
  EXPECT_EQ(OsStrnicmp("ERMSG_05", "ermsg_05", 9), 0);
  EXPECT_NE(OsStrnicmp("ERMSG_05", "ERMSG_5", 9), 0);
  EXPECT_EQ(OsStrnicmp("abcX", "ABCY", 3), 0);
  // "abc" and "abcd" differ at the fourth byte, which lies within the count of 5.
  EXPECT_NE(OsStrnicmp("abc", "abcd", 5), 0);
  EXPECT_EQ(OsStrnicmp("abc", "abc", 100), 0);  // stops at the common terminator
  // Bytes above ASCII are compared as they are, so two bytes differing only in bit 5 still differ.
  EXPECT_NE(OsStrnicmp("\xC4", "\xE4", 2), 0);  // no folding beyond ASCII
}

}  // namespace

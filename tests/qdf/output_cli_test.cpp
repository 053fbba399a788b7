// The qdf program's files as a user meets them: a failed or killed build
// keeps the old file, an output that is an input is refused, inputs that
// could block are refused at once, and the usual command-line forms work.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/qdf/qdf_test_util.h"

namespace {

// The smallest source used here: one numbered entry and the ERMSG_XX entry.
const char kSource[] = "ERMSG_00 = zero\nERMSG_XX = other\n";

// A good data file at dir/TRAMOLED.QDF, built by qdf itself.
std::string GoodTarget(const TempDir& dir) {
  // EXPECT rather than ASSERT, so the path is still returned when the build fails and the caller's
  // own checks report it.
  std::string src = WriteText(dir, "old.txt", "ERMSG_00 = the old text\nERMSG_XX = old\n");
  std::string target = dir.path() + "/TRAMOLED.QDF";
  Outcome r = Qdf(dir, "build " + src + " -o " + target);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return target;
}

// Files in the directory whose names show them as qdf's temporary files.
int TemporaryFiles(const TempDir& dir) {
  Outcome r;
  // ls -a lists names that start with a dot too. grep -c writes its count to a file, which is read
  // back. If system itself fails, the result is -1, which never equals 0.
  std::string command = "ls -a '" + dir.path() + "' | grep -c '\\.qdf-' > '" + dir.path() + "/count'";
  if (system(command.c_str()) < 0) return -1;
  return atoi(ReadFile(dir.path() + "/count").c_str());
}

// Each of build and dump runs under a file-size limit of one block. It must exit 2, name the
// target and the reason, leave the old target unchanged and leave no temporary file behind.
TEST(QdfFiles, AWriteFailureKeepsTheOldFileAndExits2) {
  TempDir dir("qdf-files");
  std::string target = GoodTarget(dir);
  std::string old = ReadFile(target);
  // A file-size limit of one block stands in for a full disk; the output is larger.
  std::string big = "ERMSG_XX = " + std::string(280, 'x') + "\n";
  // This builds 17 lines (ERMSG_XX, then ERMSG_00 to ERMSG_15) of 280 characters each, over 4,700
  // bytes of text, so the output cannot fit in one block.
  for (int i = 0; i < 16; ++i) big += "ERMSG_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " = " + std::string(280, 'a' + i) + "\n";
  std::string src = WriteText(dir, "big.txt", big);
  for (const char* command : {"build", "dump"}) {
    std::string arguments = std::string(command) == "build" ? "build " + src + " -o " + target
                                                            : "dump " + dir.path() + "/big.qdf -o " + target;
    // Dump needs a large data file, built first without the limit, so only the dump's own write
    // meets the limit.
    if (std::string(command) == "dump") ASSERT_EQ(Qdf(dir, "build " + src + " -o " + dir.path() + "/big.qdf").exitCode, 0);
    Outcome r = Qdf(dir, arguments, "ulimit -f 1;");
    EXPECT_EQ(r.exitCode, 2) << command << ": got exit " << r.exitCode << ", expected 2; stderr:\n" << r.err;
    EXPECT_NE(r.err.find(target + ": error: cannot write: File too large"), std::string::npos)
        << command << ": got stderr\n" << r.err << "expected it to name the file and the reason";
    EXPECT_EQ(ReadFile(target), old) << command << ": got the old file changed, expected it byte for byte";
    EXPECT_EQ(TemporaryFiles(dir), 0) << command << ": got a temporary file left";
  }
}

// Runs the real program and kills it after 0, 20, … 300 ms, 16 tries in all. After each kill the
// target must hold the old bytes or a whole new file. The first change ends the loop.
TEST(QdfFiles, AKilledBuildLeavesTheOldFileOrTheNewOneWhole) {
  TempDir dir("qdf-files");
  std::string target = GoodTarget(dir);
  std::string old = ReadFile(target);
  // Many records, so that the kill can land in the middle of the work.
  std::string big;
  // With 200,000 records, the work lasts long enough for some delay to land mid-build.
  for (int i = 0; i < 200000; ++i) big += "APP_" + std::to_string(i) + " = some text of a message\n";
  big += kSource;
  std::string src = WriteText(dir, "big.txt", big);
  std::string built;
  for (int delay = 0; delay <= 300; delay += 20) {
    pid_t child = fork();
    if (child == 0) {
      // In the child, stderr goes to /dev/null and qdf replaces the process. _exit(127) is reached
      // only if exec fails, and it skips the test framework's exit handlers in the child.
      freopen("/dev/null", "w", stderr);
      execl(QDF_PROGRAM, QDF_PROGRAM, "build", src.c_str(), "-o", target.c_str(), (char*)0);
      _exit(127);
    }
    ASSERT_GT(child, 0);
    // The delay is in milliseconds and usleep takes microseconds.
    usleep((useconds_t)delay * 1000);
    kill(child, SIGKILL);
    int status;
    // Reaps the killed child before the target is read.
    waitpid(child, &status, 0);
    std::string now = ReadFile(target);
    if (now != old) built = now;
    // Size is the test of wholeness: the old file comes from two short entries, while the new one
    // holds over 200,000 records, so a finished new file is more than 100 times larger.
    EXPECT_TRUE(now == old || now.size() > old.size() * 100)
        << "kill after " << delay << " ms: got a file of " << now.size() << " bytes, expected the old "
        << old.size() << " bytes or the whole new file";
    if (now != old) break;
  }
  // Whatever replaced the old file must pass check without exit 2.
  if (!built.empty()) {
    Outcome r = Qdf(dir, "check -q " + target);
    EXPECT_NE(r.exitCode, 2) << "got the file that stayed broken:\n" << r.out.substr(0, 2000);
  }
}

TEST(QdfFiles, AnOutputThatIsAnInputIsRefused) {
  TempDir dir("qdf-files");
  std::string src = WriteText(dir, "m.txt", kSource);
  // The directory's last component, so dir/../base/m.txt names the same file by a different
  // string.
  std::string base = dir.path().substr(dir.path().rfind('/') + 1);
  // The source gets a hard link and a symbolic link, and the data file a hard link below, so
  // sameness must be judged by the file itself and not by its name.
  ASSERT_EQ(link(src.c_str(), (dir.path() + "/hard.txt").c_str()), 0);
  ASSERT_EQ(symlink(src.c_str(), (dir.path() + "/soft.txt").c_str()), 0);
  std::string data = dir.path() + "/TRAMOLED.QDF";
  ASSERT_EQ(Qdf(dir, "build " + src + " -o " + data).exitCode, 0);
  ASSERT_EQ(link(data.c_str(), (dir.path() + "/hard.qdf").c_str()), 0);
  const struct {
    const char* name;
    std::string arguments;
    std::string kept;
  } cases[] = {
      {"build, the same name", "build " + src + " -o " + src, src},
      {"build, a .. path", "build " + src + " -o " + dir.path() + "/../" + base + "/m.txt", src},
      {"build, a hard link", "build " + src + " -o " + dir.path() + "/hard.txt", src},
      {"build, a symbolic link as output", "build " + src + " -o " + dir.path() + "/soft.txt", src},
      {"build, a symbolic link as input", "build " + dir.path() + "/soft.txt -o " + src, src},
      {"build, the second source", "build " + data + ".none " + src + " -o " + src, src},
      {"dump, the same name", "dump " + data + " -o " + data, data},
      {"dump, a hard link", "dump " + data + " -o " + dir.path() + "/hard.qdf", data},
  };
  // Each case must exit 2, carry the [output-is-input] tag and leave the named input byte for byte
  // as it was.
  for (const auto& c : cases) {
    std::string before = ReadFile(c.kept);
    Outcome r = Qdf(dir, c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.name << ": got exit " << r.exitCode << ", expected 2; stderr:\n" << r.err;
    EXPECT_NE(r.err.find("[output-is-input]"), std::string::npos) << c.name << ": got stderr\n" << r.err;
    EXPECT_EQ(ReadFile(c.kept), before) << c.name << ": got the input changed, expected it whole";
  }
}

TEST(QdfFiles, InputsThatCouldBlockAreRefusedAtOnce) {
  TempDir dir("qdf-files");
  std::string fifo = dir.path() + "/fifo";
  // A FIFO with no writer: opening or reading it would wait.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string path;
    const char* says;
  } inputs[] = {{"FIFO", fifo, "FIFO"}, {"device", "/dev/zero", "device"}, {"directory", dir.path(), "directory"}};
  for (const auto& in : inputs)
    for (const char* command : {"check", "show", "dump", "build"}) {
      std::string arguments = std::string(command) + " " + in.path;
      // Build also needs an output, which is put elsewhere so only the input is at issue.
      if (std::string(command) == "build") arguments += " -o " + dir.path() + "/out.qdf";
      // timeout: a blocked read fails the test instead of hanging it.
      Outcome r = Qdf(dir, arguments, "timeout 20");
      EXPECT_EQ(r.exitCode, 2) << in.name << ", " << command << ": got exit " << r.exitCode << ", expected 2";
      // The kind of input may be named on either stream.
      EXPECT_NE((r.out + r.err).find(in.says), std::string::npos)
          << in.name << ", " << command << ": got\n" << r.out << r.err << "expected it to say " << in.says;
    }
}

TEST(QdfFiles, DashIsStandardInputAndOutputAndOptionsTakeEqualsValues) {
  TempDir dir("qdf-files");
  std::string src = WriteText(dir, "m.txt", kSource);
  std::string po = WriteText(dir, "m.po",
                             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                             "msgctxt \"ERMSG_00\"\nmsgid \"zero\"\nmsgstr \"\xE3\x82\xBC\xE3\x83\xAD\"\n\n"
                             "msgctxt \"ERMSG_XX\"\nmsgid \"other\"\nmsgstr \"\xE4\xBB\x96\"\n");
  std::string file = dir.path() + "/file.qdf";
  ASSERT_EQ(Qdf(dir, "build " + src + " -o " + file).exitCode, 0);
  std::string expected = ReadFile(file);

  // build reads the source from standard input and writes to standard output. The bytes must equal
  // those built to a file.
  Outcome viaStreams = Qdf(dir, "build - -o -", "cat " + src + " |");
  EXPECT_EQ(viaStreams.exitCode, 0) << viaStreams.err;
  EXPECT_EQ(viaStreams.out, expected) << "got other bytes from build - -o -, expected those of the file build";
  EXPECT_FALSE(Exists(dir.path() + "/-")) << "got a file named -, expected standard output";

  Outcome check = Qdf(dir, "check -", "cat " + file + " |");
  EXPECT_EQ(check.exitCode, 0) << check.out;
  // The value of --output is given after '='.
  Outcome dump = Qdf(dir, "dump - --output=" + dir.path() + "/dumped.txt", "cat " + file + " |");
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(ReadFile(dir.path() + "/dumped.txt").find("ERMSG_00 = \"zero\""), std::string::npos)
      << "got --output=FILE not written";

  // A .po on standard input is told by its msgid lines.
  std::string sjis = dir.path() + "/sjis.qdf", named = dir.path() + "/named.qdf";
  // A .po given on standard input and a .po named by path must build the same file, whether the
  // code page is given as --codepage=932 or as --codepage shift_jis.
  Outcome poIn = Qdf(dir, "build --codepage=932 - --output=" + sjis, "cat " + po + " |");
  EXPECT_EQ(poIn.exitCode, 0) << poIn.err;
  Outcome byName = Qdf(dir, "build --codepage shift_jis " + po + " -o " + named);
  EXPECT_EQ(byName.exitCode, 0) << byName.err;
  EXPECT_EQ(ReadFile(sjis), ReadFile(named)) << "got --codepage=932 and --codepage shift_jis differing";
  EXPECT_NE(ReadFile(sjis).find("\x83\x5B\x83\x8D"), std::string::npos) << "got no Shift_JIS bytes for the text";
  // Saved as UTF-16 (with its mark), the msgid lines hold zero bytes.
  std::string wide = dir.path() + "/wide.qdf";
  // iconv's UTF-16 output starts with a byte-order mark and puts zero bytes between the msgid
  // line's characters.
  Outcome utf16In = Qdf(dir, "build --codepage=932 - -o " + wide, "iconv -f UTF-8 -t UTF-16 " + po + " |");
  EXPECT_EQ(utf16In.exitCode, 0) << utf16In.err;
  // The sources' bytes differ (UTF-16), so their recorded SHA-256 does too.
  EXPECT_EQ(LibraryPart(ReadFile(wide)), LibraryPart(ReadFile(named))) << "got a UTF-16 .po on standard input built otherwise than from its file";

  // Numbers with leading zeros are read as decimal: 00 is 0, 010 is 10 and 08 is 8. Neither 10 nor
  // 8 has its own entry, so both show the ERMSG_XX text.
  Outcome show = Qdf(dir, "show " + file + " 00 010 08");
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_EQ(show.out.substr(0, show.out.find('\n')), "0: \"zero\"  (its own text, ERMSG_00)");
  EXPECT_NE(show.out.find("\n10: \"other\""), std::string::npos) << "got 010 read otherwise:\n" << show.out;
  EXPECT_NE(show.out.find("\n8: \"other\""), std::string::npos) << "got 08 read otherwise:\n" << show.out;
  // A flag that takes no value is refused when it is given one with '=', and the run exits 2.
  Outcome flagValue = Qdf(dir, "check --json=yes " + file);
  EXPECT_EQ(flagValue.exitCode, 2);
  EXPECT_NE(flagValue.err.find("--json takes no value"), std::string::npos) << flagValue.err;
}

TEST(QdfFiles, ARealFullDiskKeepsTheOldFile) {
  // A small filesystem of our own needs fuse2fs and a usable /dev/fuse.
  if (system("command -v fuse2fs >/dev/null 2>&1 && command -v mke2fs >/dev/null 2>&1") != 0 ||
      access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "no fuse2fs or no access to /dev/fuse: a small filesystem cannot be made without privileges";
  TempDir dir("qdf-files");
  std::string image = dir.path() + "/fs.img", mount = dir.path() + "/mnt";
  ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
  // A 128k ext2 image, mounted through FUSE with fakeroot, gives a filesystem that a build of
  // 20,000 records cannot fit into.
  ASSERT_EQ(system(("mke2fs -q -F -t ext2 '" + image + "' 128k >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(system(("fuse2fs -o fakeroot '" + image + "' '" + mount + "' >/dev/null 2>&1").c_str()), 0);
  std::string target = mount + "/TRAMOLED.QDF";
  std::string src = WriteText(dir, "m.txt", kSource);
  // The small build fits, and gives the old file that must survive.
  ASSERT_EQ(Qdf(dir, "build " + src + " -o " + target).exitCode, 0);
  std::string old = ReadFile(target);
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "APP_" + std::to_string(i) + " = some text of a message\n";
  Outcome r = Qdf(dir, "build " + WriteText(dir, "big.txt", big + kSource) + " -o " + target);
  EXPECT_EQ(r.exitCode, 2) << r.err.substr(0, 500);
  EXPECT_EQ(ReadFile(target), old) << "got the old file changed on a full disk";
  // Unmounts the image. This is reached only when no ASSERT above has ended the test.
  system(("fusermount -u '" + mount + "'").c_str());
}

}  // namespace

// qdf's own file handling: the output step under faults, inputs that are
// outputs, inputs that are not regular files, and the command-line numbers.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tools/qdf/fileio.h"
#include "tools/qdf/numbers.h"

namespace {

// Reads the whole file as bytes; a path that cannot be opened yields an empty string rather than
// an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies the text's bytes unchanged into the vector for TempDir::Write, and returns the path that
// Write returns, which the tests use as the file's full path.
std::string WriteText(const TempDir& dir, const std::string& name, const std::string& text) {
  return dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Collects every entry name except "." and "..". The tests compare it with a one-name set, so any
// temporary file left beside the target shows up as an extra name.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  // If opendir failed, d is null and the condition yields 0 at once, so an unreadable directory
  // gives an empty set instead of a crash.
  while (dirent* e = d ? readdir(d) : 0)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
  if (d) closedir(d);
  return names;
}

// ---- the output step under faults -------------------------------------------

enum Step { STEP_CREATE, STEP_WRITE, STEP_FLUSH, STEP_SYNC, STEP_CLOSE, STEP_REPLACE };

// The system's calls, with the `nth` call of one step failing; each call counted.
struct Faults {
  // Only calls of this step are counted, because Fail returns before counting any other step.
  Step step = STEP_CREATE;
  // One-based: the first counted call is 1. A value of 0 never matches, because the counter is
  // incremented before the comparison, so 0 disables injection.
  int nth = 1;
  // Indexed by Step, so the six entries follow the enum's order.
  int calls[6] = {};
  // Each test expects exactly 1. That proves the chosen call was really reached, for example that
  // a write of two whole chunks and a part makes a third write call.
  int fired = 0;
  // Closes and removals are counted on every call, whatever step is faulted.
  int closes = 0, removes = 0;
} g_faults;

// With nth = 2 for STEP_WRITE, the first write counts 1 and passes, and the second counts 2 and
// fails. Later writes count 3, 4 and so on and never match again, so each run injects at most one
// failure.
bool Fail(Step step, std::string* error) {
  if (step != g_faults.step || ++g_faults.calls[step] != g_faults.nth) return false;
  ++g_faults.fired;
  *error = "injected failure";
  return true;
}

const OutputCalls& Real() { return SystemOutputCalls(); }

// Each wrapper checks for the fault before the real call, so an injected failure skips the system
// call entirely. A failed create therefore opens no temporary file, which is why the tests expect
// no close after it.
bool FaultyCreate(const std::string& target, std::string* temp, intptr_t* handle, std::string* error) {
  return !Fail(STEP_CREATE, error) && Real().create(target, temp, handle, error);
}
bool FaultyWrite(intptr_t handle, const void* data, size_t size, std::string* error) {
  return !Fail(STEP_WRITE, error) && Real().write(handle, data, size, error);
}
bool FaultyFlush(intptr_t handle, std::string* error) {
  return !Fail(STEP_FLUSH, error) && Real().flush(handle, error);
}
bool FaultySync(intptr_t handle, std::string* error) {
  return !Fail(STEP_SYNC, error) && Real().sync(handle, error);
}
bool FaultyClose(intptr_t handle, std::string* error) {
  ++g_faults.closes;
  // Closing before consulting Fail means an injected close failure reports an error for a handle
  // that is already closed. The tests' count of exactly one close checks that the code does not
  // close it a second time.
  bool closed = Real().close(handle, error);  // the handle goes either way
  return !Fail(STEP_CLOSE, error) && closed;
}
bool FaultyReplace(const std::string& temp, const std::string& target, std::string* error) {
  return !Fail(STEP_REPLACE, error) && Real().replace(temp, target, error);
}
// Removal always reaches the system; only its count is recorded, so the tests can require that the
// temporary file is removed exactly once.
void CountedRemove(const std::string& temp) {
  ++g_faults.removes;
  Real().remove(temp);
}

// The six steps go through the fault wrappers and removal is counted, while the target check is
// the system's own, so targets are classified exactly as in normal use.
const OutputCalls kFaulty = {FaultyCreate, FaultyWrite, FaultyFlush, FaultySync, FaultyClose,
                             FaultyReplace, CountedRemove, Real().checkTarget};

TEST(QdfOutput, EveryFailedStepKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const struct {
    const char* name;
    Step step;
    int nth;
  } cases[] = {
      {"create", STEP_CREATE, 1}, {"first write", STEP_WRITE, 1}, {"second write", STEP_WRITE, 2},
      {"last write", STEP_WRITE, 3}, {"flush", STEP_FLUSH, 1},     {"fsync", STEP_SYNC, 1},
      {"close", STEP_CLOSE, 1},   {"rename", STEP_REPLACE, 1},
  };
  // Three write calls: two whole chunks and a part.
  std::string content(2 * kOutputChunk + 100, 'n');
  // Each case gets a fresh directory and target, so leftovers from one case cannot satisfy or
  // spoil the next.
  for (const auto& c : cases) {
    TempDir dir("qdf-output");
    // The target already holds known bytes, so any partial or early replacement shows as a changed
    // file.
    std::string target = WriteText(dir, "TRAMOLED.QDF", "the old file");
    // g_faults is global, so counts from the previous case must be cleared before setting the step
    // and nth.
    g_faults = Faults();
    g_faults.step = c.step;
    g_faults.nth = c.nth;
    std::string error;
    bool ok = WriteOutputFile(target, content.data(), content.size(), kFaulty, &error);
    EXPECT_EQ(g_faults.fired, 1) << c.name << ": got the fault fired " << g_faults.fired << " times, expected once";
    EXPECT_FALSE(ok) << c.name << ": got success, expected a failure";
    EXPECT_NE(error.find("injected failure"), std::string::npos)
        << c.name << ": got the reason \"" << error << "\", expected the system's";
    EXPECT_EQ(ReadFile(target), "the old file") << c.name << ": got the old file changed, expected it whole";
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"TRAMOLED.QDF"})
        << c.name << ": got other files left in the directory, expected only the target";
    // A failed create leaves nothing open, so 0 closes are expected. Every other step, including a
    // failing close, must close the temporary file once, with no retry.
    EXPECT_EQ(g_faults.closes, c.step == STEP_CREATE ? 0 : 1)
        << c.name << ": got " << g_faults.closes << " closes, expected the temporary file closed once";
  }
}

TEST(QdfOutput, WithoutFaultsTheTargetHoldsTheNewBytesAndNothingElseIsLeft) {
  TempDir dir("qdf-output");
  std::string target = WriteText(dir, "out.qdf", "old");
  // A mode other than the usual default, so the check below shows that the replacement takes the
  // old file's permissions.
  chmod(target.c_str(), 0640);
  g_faults = Faults();
  g_faults.nth = 0;  // never
  // One whole chunk plus 7 bytes, so the write is split into two calls, but no fault is set.
  std::string content(kOutputChunk + 7, 'x'), error;
  ASSERT_TRUE(WriteOutputFile(target, content.data(), content.size(), kFaulty, &error)) << error;
  EXPECT_EQ(ReadFile(target), content) << "got other bytes in the target, expected the new ones";
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"out.qdf"}) << "got files left beside the target";
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "got other permissions, expected the old file's 0640";
}

TEST(QdfOutput, TargetsThatAreNotRegularFilesAreRefusedAndLinksReplaced) {
  TempDir dir("qdf-output");
  std::string error;
  // A character device is written to in place, never replaced.
  EXPECT_TRUE(WriteOutputFile("/dev/null", "x", 1, &error)) << "got a failure writing /dev/null: " << error;
  struct stat null;
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode)) << "got /dev/null replaced, expected the device to stay";
  // Cleared so that the search for "directory" sees only the refusal's reason.
  error.clear();
  EXPECT_FALSE(WriteOutputFile(dir.path(), "x", 1, &error)) << "got a directory replaced, expected a refusal";
  EXPECT_NE(error.find("directory"), std::string::npos) << "got \"" << error << "\", expected it to say directory";

  // Like mv: the link itself is replaced; what it points to stays.
  std::string pointee = WriteText(dir, "pointee", "kept");
  std::string link = dir.path() + "/link";
  ASSERT_EQ(symlink(pointee.c_str(), link.c_str()), 0);
  // Writing through the link must swap in a regular file at the link's own path. The lstat below
  // sees the link path itself, not the file it pointed to.
  ASSERT_TRUE(WriteOutputFile(link, "new", 3, &error)) << error;
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "got the link kept, expected a regular file in its place";
  EXPECT_EQ(ReadFile(link), "new");
  EXPECT_EQ(ReadFile(pointee), "kept") << "got the link's target changed, expected it untouched";
}

// ---- the output written in pieces --------------------------------------------

// The sizes of the write calls that reached the system, in order.
std::vector<size_t> g_writes;
// The size is recorded before delegating, so even the failing call appears. Delegating to
// FaultyWrite keeps write faults working in this table.
bool CountedWrite(intptr_t handle, const void* data, size_t size, std::string* error) {
  g_writes.push_back(size);
  return FaultyWrite(handle, data, size, error);
}
// The same as kFaulty except that every write size is also logged in g_writes.
const OutputCalls kCountedFaulty = {FaultyCreate, CountedWrite, FaultyFlush,   FaultySync,
                                    FaultyClose,  FaultyReplace, CountedRemove, Real().checkTarget};

// 4000 pieces of 77 bytes: four whole chunks and a part, each write a
// chunk, whatever the pieces' sizes.
std::vector<std::string> Pieces() {
  std::vector<std::string> pieces;
  // 76 copies of a letter plus a newline gives 77 bytes. The letter cycles from 'a' to 'z', so
  // pieces written out of order would change the bytes.
  for (int i = 0; i < 4000; ++i) pieces.push_back(std::string(76, (char)('a' + i % 26)) + "\n");
  return pieces;
}

// Write cases 1, 3 and 5 cover the first, a middle and the final write. The fifth write is the
// trailing part after four whole chunks.
TEST(QdfOutput, AnOutputWrittenInPiecesKeepsTheOldFileOnEveryFailedStep) {
  const struct {
    const char* name;
    Step step;
    int nth;
  } cases[] = {
      {"create", STEP_CREATE, 1}, {"first write", STEP_WRITE, 1}, {"third write", STEP_WRITE, 3},
      {"last write", STEP_WRITE, 5}, {"flush", STEP_FLUSH, 1},     {"fsync", STEP_SYNC, 1},
      {"close", STEP_CLOSE, 1},   {"rename", STEP_REPLACE, 1},
  };
  // Built once and reused for every case, since the pieces do not change.
  const std::vector<std::string> pieces = Pieces();
  for (const auto& c : cases) {
    TempDir dir("qdf-output");
    std::string target = WriteText(dir, "dump.po", "the old file");
    g_faults = Faults();
    g_faults.step = c.step;
    g_faults.nth = c.nth;
    g_writes.clear();
    std::string error;
    bool ok;
    {
      // The inner scope ends the FileOutput's life before the counts are checked, so cleanup done
      // by its destructor is included in them.
      FileOutput out(target, kCountedFaulty);
      ok = out.Open(&error);
      size_t taken = 0;
      // A bool adds 0 or 1, so taken counts accepted pieces. If Open failed, the && stops Write
      // from being called at all.
      for (const std::string& piece : pieces) taken += ok && out.Write(piece);
      // Only faults on writes 1 to 4 can refuse pieces. The trailing part written by the fifth
      // call is evidently sent at Commit, after all pieces were taken.
      if (c.step == STEP_WRITE && c.nth < 5) {
        EXPECT_LT(taken, pieces.size()) << c.name << ": got every piece taken after the write failed, expected the rest refused";
      }
      // After a failed write, ok from Open is still true, so Commit runs. It must then report the
      // earlier write's "injected failure" reason, since Write itself returns no message.
      ok = ok && out.Commit(&error);
      EXPECT_FALSE(out.Finish()) << c.name << ": got a finished output after the failure, expected it failed";
    }
    EXPECT_EQ(g_faults.fired, 1) << c.name << ": got the fault fired " << g_faults.fired << " times, expected once";
    EXPECT_FALSE(ok) << c.name << ": got success, expected a failure";
    EXPECT_NE(error.find("injected failure"), std::string::npos)
        << c.name << ": got the reason \"" << error << "\", expected the system's";
    EXPECT_EQ(ReadFile(target), "the old file") << c.name << ": got the old file changed, expected it whole";
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"dump.po"})
        << c.name << ": got other files left in the directory, expected only the target";
    EXPECT_EQ(g_faults.closes, c.step == STEP_CREATE ? 0 : 1)
        << c.name << ": got " << g_faults.closes << " closes, expected the temporary file closed once";
    // The temporary file must be removed once in total, whether by the failing Commit or by the
    // destructor, and never twice.
    EXPECT_EQ(g_faults.removes, c.step == STEP_CREATE ? 0 : 1)
        << c.name << ": got " << g_faults.removes << " removals, expected the temporary file removed once";
  }
}

TEST(QdfOutput, AnOutputWrittenInPiecesGoesOutInWholeChunksAndReplacesTheTarget) {
  TempDir dir("qdf-output");
  std::string target = WriteText(dir, "dump.po", "old");
  g_faults = Faults();
  // Setting nth to 0 disables fault injection, so this run checks the normal path.
  g_faults.nth = 0;  // never
  g_writes.clear();
  std::string expected, error;
  FileOutput out(target, kCountedFaulty);
  ASSERT_TRUE(out.Open(&error)) << error;
  for (const std::string& piece : Pieces()) {
    expected += piece;
    ASSERT_TRUE(out.Write(piece));
  }
  // The pieces so far go only to the temporary file, so the target must still hold its old bytes
  // until Commit.
  EXPECT_EQ(ReadFile(target), "old") << "got the target changed before the commit, expected the old bytes";
  ASSERT_TRUE(out.Commit(&error)) << error;
  EXPECT_EQ(ReadFile(target), expected) << "got other bytes in the target, expected the pieces in order";
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"dump.po"}) << "got files left beside the target";
  // However small the pieces are, they are buffered into whole chunks: four full writes and one
  // final write of the remainder.
  const std::vector<size_t> chunks = {kOutputChunk, kOutputChunk, kOutputChunk, kOutputChunk,
                                      expected.size() - 4 * kOutputChunk};
  EXPECT_EQ(g_writes, chunks) << "got " << g_writes.size() << " write calls, expected four whole chunks and the rest";
}

// Dropping a FileOutput that was opened and written, without calling Commit, must discard the
// temporary file and leave the target as it was.
TEST(QdfOutput, AnOutputLeftUnfinishedLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir("qdf-output");
  std::string target = WriteText(dir, "dump.po", "the old file");
  g_faults = Faults();
  g_faults.nth = 0;
  {
    FileOutput out(target, kCountedFaulty);
    std::string error;
    ASSERT_TRUE(out.Open(&error)) << error;
    for (const std::string& piece : Pieces()) out.Write(piece);
  }
  EXPECT_EQ(ReadFile(target), "the old file") << "got the target changed, expected the old file";
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"dump.po"}) << "got the temporary file left behind";
  EXPECT_EQ(g_faults.closes, 1) << "got " << g_faults.closes << " closes, expected the temporary file closed once";
}

// A FIFO is opened once and written to in place: a reader sees every piece
// through one open, and the FIFO stays a FIFO.
TEST(QdfOutput, AFifoTakesEveryPieceThroughOneOpen) {
  TempDir dir("qdf-output");
  std::string fifo = dir.path() + "/fifo", copy = dir.path() + "/copy";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The child becomes the reader. The parent's open of the FIFO for writing can only complete once
  // a reader opens it.
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Reads to the end of the stream: the last writer's close.
    int status = system(("cat " + fifo + " > " + copy).c_str());
    // _exit leaves the forked test process without running the parent's exit handlers or the test
    // framework's shutdown a second time.
    _exit(status == 0 ? 0 : 1);
  }
  std::string expected, error;
  {
    // The system's own calls are used here, not the fault wrappers.
    FileOutput out(fifo, SystemOutputCalls());
    EXPECT_TRUE(out.Open(&error)) << error;
    for (const std::string& piece : Pieces()) {
      expected += piece;
      out.Write(piece);
    }
    EXPECT_TRUE(out.Commit(&error)) << error;
  }
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "got the reader failing";
  // The sizes are compared first so that a mismatch gives a short message. The full comparison
  // uses EXPECT_TRUE to avoid printing about 300 kB of bytes.
  EXPECT_EQ(ReadFile(copy).size(), expected.size()) << "got this many bytes through the FIFO, expected all";
  EXPECT_TRUE(ReadFile(copy) == expected) << "got other bytes through the FIFO, expected the pieces in order";
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "got the FIFO replaced, expected it to stay";
}

// ---- reading ----------------------------------------------------------------

TEST(QdfInput, OnlyRegularFilesAreRead) {
  // A FIFO with no writer would block a plain open for reading, so this test can only finish if
  // the refusal does not wait for a writer.
  TempDir dir("qdf-input");
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string path;
    const char* says;
  } cases[] = {
      {"FIFO without a writer", fifo, "FIFO"},
      {"device", "/dev/zero", "device"},
      {"directory", dir.path(), "directory"},
      {"missing file", dir.path() + "/none", "No such file"},
  };
  for (const auto& c : cases) {
    std::string data, error;
    EXPECT_FALSE(ReadInput(c.path, &data, &error)) << c.name << ": got it read, expected a refusal";
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": got \"" << error << "\", expected " << c.says;
    // Each check starts from an empty error string.
    error.clear();
    EXPECT_FALSE(CheckReadableFile(c.path, &error)) << c.name << ": got it taken as readable";
  }
}

TEST(QdfInput, IdentityIgnoresTheSpelling) {
  TempDir dir("qdf-input");
  std::string file = WriteText(dir, "a.po", "x");
  std::string hard = dir.path() + "/hard.po", soft = dir.path() + "/soft.po";
  ASSERT_EQ(link(file.c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink(file.c_str(), soft.c_str()), 0);
  // It has the same content as a.po, so SameFile cannot pass by comparing bytes; it must tell the
  // files apart by identity.
  std::string other = WriteText(dir, "b.po", "x");
  FileIdentity a, b;
  ASSERT_TRUE(IdentifyFile(file, &a));
  // The spellings are a "." step, a trip up to the parent and back down through the directory's
  // last component, a hard link, and a symbolic link.
  for (const std::string& same : {dir.path() + "/./a.po", dir.path() + "/../" + dir.path().substr(dir.path().rfind('/') + 1) + "/a.po", hard, soft}) {
    ASSERT_TRUE(IdentifyFile(same, &b)) << same;
    EXPECT_TRUE(SameFile(a, b)) << "got " << same << " taken as another file, expected the same";
  }
  ASSERT_TRUE(IdentifyFile(other, &b));
  EXPECT_FALSE(SameFile(a, b)) << "got two files taken as one";
}

// ---- numbers ----------------------------------------------------------------

TEST(QdfNumbers, CodesAreDecimalOrHexadecimalIn32Bits) {
  // The cases show that leading zeros stay decimal ("010" is 10, "08" is accepted) and that an
  // optional sign is allowed. 0x or 0X selects hexadecimal, hexadecimal above 0x7fffffff is
  // refused rather than wrapped, and spaces, exponents and 0b are refused.
  const struct {
    const char* text;
    bool ok;
    int32_t code;
  } cases[] = {
      {"0", true, 0},         {"08", true, 8},        {"09", true, 9},          {"010", true, 10},
      {"15", true, 15},       {"-1", true, -1},       {"+7", true, 7},          {"0x10", true, 16},
      {"0X1f", true, 31},     {"0x7fffffff", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"0x80000000", false, 0},
      {"-2147483649", false, 0}, {"", false, 0},      {"-", false, 0},          {"0x", false, 0},
      {"1e3", false, 0},      {" 1", false, 0},       {"1 ", false, 0},         {"0b1", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // The value is preset and only compared when both sides accept, so a refused text's value is
    // never checked.
    int32_t code = 12345;
    bool ok = ParseCode(c.text, &code);
    EXPECT_EQ(ok, c.ok) << "\"" << c.text << "\": got " << (ok ? "accepted" : "refused") << ", expected "
                        << (c.ok ? "accepted" : "refused");
    if (ok && c.ok) {
      EXPECT_EQ(code, c.code) << "\"" << c.text << "\": got " << code << ", expected " << c.code;
    }
  }
}

TEST(QdfNumbers, CodePagesAreNumbersOrTheirUsualNames) {
  const struct {
    const char* text;
    // The cases show accepted values from 1 to 65535, names matched without regard to case, and
    // refusal of hexadecimal, signs and "cp" alone.
    uint32_t codepage;  // 0: refused
  } cases[] = {
      {"1252", 1252},        {"01252", 1252},     {"cp1252", 1252},        {"CP1252", 1252},
      {"windows-1252", 1252}, {"Windows-1250", 1250}, {"shift_jis", 932},  {"Shift_JIS", 932},
      {"cp932", 932},        {"gbk", 936},        {"big5", 950},           {"euc-kr", 949},
      {"ks_c_5601-1987", 949}, {"utf-8", 65001},  {"UTF-8", 65001},        {"65535", 65535},
      {"0", 0},              {"65536", 0},        {"-1252", 0},            {"cp", 0},
      {"latin1x", 0},        {"0x4e4", 0},        {"", 0},
  };
  for (const auto& c : cases) {
    uint32_t codepage = 0;
    bool ok = ParseCodepage(c.text, &codepage);
    // A refusal is mapped to 0, so one column holds both the expected value and the expected
    // refusal.
    EXPECT_EQ(ok ? codepage : 0u, c.codepage) << "\"" << c.text << "\": got " << (ok ? codepage : 0u)
                                               << ", expected " << c.codepage << " (0 = refused)";
  }
}

}  // namespace

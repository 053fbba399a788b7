// The data file reader, in image mode and in every way of falling back to
// file mode: the two must give the same result for every read.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "datafile/cycle.h"
#include "datafile/datafile.h"
#include "tests/support/modes.h"
#include "tests/support/paths.h"
#include "tests/support/qdf_builder.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

// Every TEST_P below runs once for each mode in ALL_OPEN_MODES; the mode is the test parameter and
// decides what Open arms before DataFileOpen.
class DataFileTest : public StandInTest, public ::testing::WithParamInterface<OpenMode> {
 protected:
  // Writes the image and opens it in the mode under test.
  DataFile* Open(const QdfImage& image) {
    std::string path = dir_.Write("TRAMOLED.QDF", image);
    // The count is taken before arming, so the check after the open sees exactly one new firing in
    // each mode other than Image and none in Image.
    uint32_t fired = OpenModeFired(GetParam());
    ArmOpenMode(GetParam());
    DataFile* file = DataFileOpen(path.c_str());
    EXPECT_EQ(OpenModeFired(GetParam()), fired + (GetParam() != OpenMode::Image))
        << OpenModeName(GetParam()) << ": fault never fired";
    if (file) {
      // Only in Image mode may the record hold an image; in every other mode it must have fallen
      // back to reading the file.
      EXPECT_EQ(file->image == nullptr, GetParam() != OpenMode::Image) << OpenModeName(GetParam());
    }
    // Null results are kept too; TearDown skips them and closes the rest before the base class
    // tears down.
    files_.push_back(file);
    return file;
  }
  void TearDown() override {
    for (DataFile* f : files_)
      if (f) DataFileClose(f);
    StandInTest::TearDown();
  }
  TempDir dir_;
  std::vector<DataFile*> files_;
};

// The file is only the text, placed at offset 0 with no Header call, for tests that need raw
// bytes.
QdfImage Bytes(const std::string& text) {
  QdfImage image;
  image.PutBytes(0, text.data(), text.size());
  return image;
}

TEST_P(DataFileTest, ReadAtPlacesWhatLiesInsideTheFile) {
  DataFile* f = Open(Bytes("0123456789"));
  ASSERT_NE(f, nullptr);
  // On the 10 bytes 0..9 a read returns only what lies inside the file: offset 6 with count 8
  // places 6789 and returns 4, and any offset at or past 10, up to one with the top bit set,
  // returns 0 and places nothing.
  const struct {
    const char* name;
    uint32_t count, offset, result;
    const char* placed;
  } cases[] = {
      {"inside", 4, 2, 4, "2345"},
      {"running over the end", 8, 6, 4, "6789"},
      {"last byte", 1, 9, 1, "9"},
      {"at the end", 4, 10, 0, ""},
      {"far past the end", 4, 0x7FFFFFF0u, 0, ""},
      {"offset with the high bit", 4, 0x80000000u, 0, ""},
      {"nothing asked", 0, 3, 0, ""},
  };
  for (const auto& c : cases) {
    char out[16];
    // The buffer is prefilled with '#' so that a byte placed beyond the reported count shows up in
    // the check after the placed text.
    memset(out, '#', sizeof out);
    uint32_t got = DataFileReadAt(f, out, c.count, c.offset);
    EXPECT_EQ(got, c.result) << c.name << ": got " << got << ", expected " << c.result;
    EXPECT_EQ(std::string(out, strlen(c.placed)), c.placed) << c.name;
    EXPECT_EQ(out[strlen(c.placed)], '#') << c.name << ": placed more than it reported";
  }
}

TEST_P(DataFileTest, EmptyFileReadsNothingAndHasNoSection) {
  DataFile* f = Open(QdfImage());
  ASSERT_NE(f, nullptr);
  char out[QDF_MAX_STRING];
  EXPECT_EQ(DataFileReadAt(f, out, 8, 0), 0u);
  EXPECT_EQ(DataFileFindSection(f, "NALBI_ErrMsg"), 0u);
  memset(out, '#', sizeof out);
  EXPECT_EQ(DataFileReadString(f, 0, out), 1) << "a string at the end of the file is empty";
  EXPECT_STREQ(out, "");
}

// The destination limit, QDF_MAX_STRING, covers 289 characters and a zero; a string may also end
// at the end of the file instead of at a zero.
TEST_P(DataFileTest, ReadStringAcceptsAtMost289CharactersAndItsTerminator) {
  QdfImage image;
  image.PutString(0, std::string(289, 'a'));                   // 0..289
  image.PutBytes(290, std::string(290, 'b').data(), 290);       // 290..579, no zero
  image.PutString(580, "short");                                // 580..585
  const uint32_t tail = 586;
  image.PutBytes(tail, std::string(289, 'c').data(), 289);      // to the end, no zero
  DataFile* f = Open(image);
  ASSERT_NE(f, nullptr);
  QdfImage longTail;
  longTail.PutBytes(0, std::string(290, 'd').data(), 290);

  // The tail runs from 586 to the file's end at 875 with no zero: read from 586 it gives 289
  // characters, from 786 the remaining 89, and from 1586 an empty string, as at the end of any
  // file.
  const struct {
    const char* name;
    uint32_t offset;
    int result;
    std::string text;
  } cases[] = {
      {"289 characters", 0, 1, std::string(289, 'a')},
      {"290 without a zero", 290, 0, ""},
      {"ends at its zero", 580, 1, "short"},
      {"289 characters up to the end of the file", tail, 1, std::string(289, 'c')},
      {"inside that tail", tail + 200, 1, std::string(89, 'c')},
      {"past the end", tail + 1000, 1, ""},
  };
  for (const auto& c : cases) {
    char out[QDF_MAX_STRING + 4];
    memset(out, '#', sizeof out);
    int got = DataFileReadString(f, c.offset, out);
    EXPECT_EQ(got, c.result) << c.name << ": got " << got << ", expected " << c.result;
    // On success the text is checked; on failure the destination's first byte must still be '#',
    // so a refused string writes nothing.
    if (c.result) {
      EXPECT_EQ(std::string(out), c.text) << c.name;
    }
    else EXPECT_EQ(out[0], '#') << c.name << ": destination touched";
    EXPECT_EQ(std::string(out + QDF_MAX_STRING, 4), "####") << c.name << ": wrote past 290 bytes";
  }
  DataFile* g = Open(longTail);
  ASSERT_NE(g, nullptr);
  char out[QDF_MAX_STRING];
  // Without a zero, 290 characters that reach the file's end are one too many, unlike the 289 of
  // the tail above.
  EXPECT_EQ(DataFileReadString(g, 0, out), 0) << "290 characters up to the end of the file";
}

// A chain of section entries laid out by hand: name and next offset each.
struct Chain {
  // This is the directory limit written into the header; an entry is only visited when its offset
  // is below it.
  uint32_t limit;
  std::vector<std::pair<uint32_t, std::string>> entries;  // offset, name
  // next[i] is the next offset stored in entries[i], so it must have as many items as entries.
  std::vector<uint32_t> next;
  // A nonzero size resizes the image after it is laid out, cutting off or padding its last bytes.
  uint32_t size = 0;  // 0: just past the last entry
};

QdfImage Lay(const Chain& chain) {
  QdfImage image;
  image.Header(chain.limit);
  for (size_t i = 0; i < chain.entries.size(); ++i)
    image.Entry(chain.entries[i].first, chain.entries[i].second, 0, chain.next[i], 0);
  if (chain.size) image.bytes.resize(chain.size);
  return image;
}

TEST_P(DataFileTest, FindSectionFollowsTheChainWithinTheDirectoryLimit) {
  const std::string name32(32, 'N');
  // Names match without regard to case but must match whole. Limits 8 and 9 show that the bound is
  // strict for an entry at offset 8. With limit 150 an entry at 100 is found although its 52 bytes
  // run past 150, so only where an entry starts is compared with the limit.
  const struct {
    const char* name;
    // An entry counts only when all QDF_ENTRY_SIZE bytes lie in the file: cut at 48 bytes, or one
    // byte short of the entry's end, even a matching name is not found. A 32-byte name that fills
    // its field matches only itself, not a 33-character query.
    Chain chain;
    std::string wanted;
    uint32_t found;
  } cases[] = {
      {"first entry", {1000, {{8, "NALBI_ErrMsg"}}, {1000}}, "NALBI_ErrMsg", 8},
      {"case differs", {1000, {{8, "nalbi_errmsg"}}, {1000}}, "NALBI_ErrMsg", 8},
      {"further character", {1000, {{8, "NALBI_ErrMsgs"}}, {1000}}, "NALBI_ErrMsg", 0},
      {"shorter name", {1000, {{8, "NALBI_Err"}}, {1000}}, "NALBI_ErrMsg", 0},
      {"third in the chain", {1000, {{8, "A"}, {200, "B"}, {100, "NALBI_ErrMsg"}}, {200, 100, 1000}}, "NALBI_ErrMsg", 100},
      {"limit 8", {8, {{8, "NALBI_ErrMsg"}}, {1000}}, "NALBI_ErrMsg", 0},
      {"limit 9", {9, {{8, "NALBI_ErrMsg"}}, {1000}}, "NALBI_ErrMsg", 8},
      {"next equal to the limit", {200, {{8, "A"}, {200, "NALBI_ErrMsg"}}, {200, 1000}}, "NALBI_ErrMsg", 0},
      {"next at the limit ends a chain that goes on",
       {200, {{8, "A"}, {200, "B"}, {100, "NALBI_ErrMsg"}}, {200, 100, 1000}}, "NALBI_ErrMsg", 0},
      {"next past the limit ends a chain that goes on",
       {200, {{8, "A"}, {300, "B"}, {100, "NALBI_ErrMsg"}}, {300, 100, 1000}}, "NALBI_ErrMsg", 0},
      {"match at or past the limit", {150, {{8, "A"}, {100, "NALBI_ErrMsg"}}, {100, 1000}}, "NALBI_ErrMsg", 100},
      {"name filling its field", {1000, {{8, name32}}, {1000}}, name32, 8},
      {"field without terminator, wanted longer", {1000, {{8, name32}}, {1000}}, name32 + "N", 0},
      {"cut off inside its unused bytes", {1000, {{8, "NALBI_ErrMsg"}}, {1000}, 8 + 40}, "NALBI_ErrMsg", 0},
      {"cut off one byte short", {1000, {{8, "NALBI_ErrMsg"}}, {1000}, QDF_FIRST_ENTRY + QDF_ENTRY_SIZE - 1}, "NALBI_ErrMsg", 0},
      {"entry of exactly 52 bytes", {1000, {{8, "NALBI_ErrMsg"}}, {1000}, QDF_FIRST_ENTRY + QDF_ENTRY_SIZE}, "NALBI_ErrMsg", 8},
      {"next beyond the file", {0xFFFFFFFF, {{8, "A"}}, {5000}}, "NALBI_ErrMsg", 0},
  };
  for (const auto& c : cases) {
    DataFile* f = Open(Lay(c.chain));
    ASSERT_NE(f, nullptr) << c.name;
    uint32_t got = DataFileFindSection(f, c.wanted.c_str());
    EXPECT_EQ(got, c.found) << c.name << ": got " << got << ", expected " << c.found;
  }
}

TEST_P(DataFileTest, FindSectionEndsOnChainsThatComeBackRound) {
  // Each chain here revisits an offset, and the walk must end with 0 unless it meets the match
  // before coming back: in the ring 8, 100 the entry at 200 is never reached, while in 8, 100,
  // 200, 300 the match at 300 is met before the ring closes.
  const struct {
    const char* name;
    Chain chain;
    uint32_t found;
  } cases[] = {
      {"entry naming itself", {1000, {{8, "A"}}, {8}}, 0},
      {"two entries in a ring", {1000, {{8, "A"}, {100, "B"}}, {100, 8}}, 0},
      {"tail into a ring", {1000, {{8, "A"}, {100, "B"}, {200, "C"}, {300, "D"}}, {100, 200, 300, 200}}, 0},
      {"ring holding the match", {1000, {{8, "A"}, {100, "B"}, {200, "NALBI_ErrMsg"}}, {100, 8, 0}}, 0},
      {"match behind a long ring", {1000, {{8, "A"}, {100, "B"}, {200, "C"}, {300, "NALBI_ErrMsg"}}, {100, 200, 300, 8}}, 300},
  };
  for (const auto& c : cases) {
    DataFile* f = Open(Lay(c.chain));
    ASSERT_NE(f, nullptr) << c.name;
    uint32_t got = DataFileFindSection(f, "NALBI_ErrMsg");
    EXPECT_EQ(got, c.found) << c.name << ": got " << got << ", expected " << c.found;
  }
}

TEST_P(DataFileTest, NextOffsetZeroReadsTheFileStartAsAnEntry) {
  // Entry 8 leads to offset 0, whose 52 bytes (header plus the start of
  // entry 8) are an entry too: its next offset, bytes 48..51, lies inside
  // entry 8's unused bytes and leads on to the match.
  QdfImage image;
  image.Header(1000);
  image.Entry(8, "A", 0, 0, 0);
  image.Put32(48, 300);
  image.Entry(300, "NALBI_ErrMsg", 0, 1000, 0);
  DataFile* f = Open(image);
  ASSERT_NE(f, nullptr);
  // The walk goes 8, 0, 300: offset 0 is read as an entry like any other rather than ending the
  // chain.
  EXPECT_EQ(DataFileFindSection(f, "NALBI_ErrMsg"), 300u);
}

INSTANTIATE_TEST_SUITE_P(Modes, DataFileTest, ALL_OPEN_MODES, PrintOpenMode);

// Failures that only file mode can meet: each read goes to the file.
class DataFileFileMode : public StandInTest {
 protected:
  // The OS_FAULT_FILE_SIZE armed before opening leaves the record in file mode, so each later read
  // reaches the faults a test arms.
  DataFile* OpenFileMode(const QdfImage& image) {
    std::string path = dir_.Write("TRAMOLED.QDF", image);
    OsFaultArm(OS_FAULT_FILE_SIZE, 1);
    file_ = DataFileOpen(path.c_str());
    return file_;
  }
  void TearDown() override {
    if (file_) DataFileClose(file_);
    StandInTest::TearDown();
  }
  TempDir dir_;
  DataFile* file_ = nullptr;
};

TEST_F(DataFileFileMode, FailedReadIsReportedAndBytesAlreadyPlacedStay) {
  DataFile* f = OpenFileMode(BuildMessageFile(TypicalMessages()));
  ASSERT_NE(f, nullptr);
  char out[64];
  memset(out, '#', sizeof out);
  // The first read comes back short and the second fails, so the 8-byte read ends with
  // DATAFILE_READ_FAILED after some bytes have already been placed.
  OsFaultArm(OS_FAULT_SHORT_READ, 1);
  OsFaultArm(OS_FAULT_READ, 2);
  EXPECT_EQ(DataFileReadAt(f, out, 8, 0), DATAFILE_READ_FAILED);
  EXPECT_EQ(OsFaultFired(OS_FAULT_READ), 1u);
  EXPECT_NE(out[0], '#') << "the short read's bytes stay in the destination";

  OsFaultArm(OS_FAULT_READ, 1);
  memset(out, '#', sizeof out);
  EXPECT_EQ(DataFileReadString(f, 8, out), 0);
  EXPECT_EQ(out[0], '#') << "destination untouched";

  OsFaultArm(OS_FAULT_READ, 1);
  EXPECT_EQ(DataFileFindSection(f, "NALBI_ErrMsg"), 0u);

  // The header read, then the entry read: half of the entry arrives (its name
  // whole), the rest fails. A half-read entry is no match.
  uint32_t halves = OsFaultFired(OS_FAULT_SHORT_READ), fails = OsFaultFired(OS_FAULT_READ);
  OsFaultArm(OS_FAULT_SHORT_READ, 2);
  OsFaultArm(OS_FAULT_READ, 3);
  EXPECT_EQ(DataFileFindSection(f, "NALBI_ErrMsg"), 0u) << "entry read failing half-way";
  EXPECT_EQ(OsFaultFired(OS_FAULT_SHORT_READ), halves + 1) << "the entry's half never arrived";
  EXPECT_EQ(OsFaultFired(OS_FAULT_READ), fails + 1) << "the entry's rest never failed";

  OsFaultArm(OS_FAULT_SEEK, 1);
  // A failed seek yields 0, unlike the failed read above, which gave DATAFILE_READ_FAILED.
  EXPECT_EQ(DataFileReadAt(f, out, 8, 0), 0u) << "a failed seek reads nothing";
}

TEST_F(DataFileFileMode, ShortReadsAreTopped) {
  DataFile* f = OpenFileMode(BuildMessageFile(TypicalMessages()));
  ASSERT_NE(f, nullptr);
  // After three short reads in a row the search still finds the entry at 8, so the reader keeps
  // reading until each read is complete instead of taking a short read as the end.
  OsFaultArm(OS_FAULT_SHORT_READ, 1, 3);
  EXPECT_EQ(DataFileFindSection(f, "NALBI_ErrMsg"), 8u);
  EXPECT_EQ(OsFaultFired(OS_FAULT_SHORT_READ), 3u);
}

TEST_F(DataFileFileMode, ReadThatDeliversNothingEndsTheImage) {
  // A file that shrank after its size was taken: a read succeeds with 0
  // bytes before the reported size. The open ends, keeps what was read and
  // leaves the rest of the image zero.
  QdfImage image = BuildMessageFile(TypicalMessages());
  const uint32_t size = image.Size();
  std::string path = dir_.Write("TRAMOLED.QDF", image);
  const struct {
    const char* name;
    uint32_t shortReads;  // reads of half before the empty ones
    uint32_t emptyCount;
    uint32_t kept;
  } cases[] = {
      {"first read delivers nothing", 0, 1, 0},
      {"half, then nothing", 1, 1, size / 2},
      {"half, then nothing ever again", 1, OS_FAULT_ALWAYS, size / 2},
  };
  for (const auto& c : cases) {
    // The reset before each case makes fault counts start from zero, so the firing count below
    // applies to this open alone.
    OsTestReset();
    if (c.shortReads) OsFaultArm(OS_FAULT_SHORT_READ, 1, c.shortReads);
    // The empty read is armed for the call right after the half reads and repeats emptyCount
    // times; OS_FAULT_ALWAYS keeps it firing.
    OsFaultArm(OS_FAULT_EMPTY_READ, c.shortReads + 1, c.emptyCount);
    DataFile* f = DataFileOpen(path.c_str());
    ASSERT_NE(f, nullptr) << c.name;
    // There is one firing even with OS_FAULT_ALWAYS: the open stops at its first empty read and
    // does not try again.
    EXPECT_EQ(OsFaultFired(OS_FAULT_EMPTY_READ), 1u) << c.name << ": got " << OsFaultFired(OS_FAULT_EMPTY_READ)
                                                     << " empty reads, expected 1";
    ASSERT_NE(f->image, nullptr) << c.name << ": an early end is no failed read";
    EXPECT_EQ(f->size, size) << c.name;
    // same counts the leading bytes that equal the file's; from kept onward every byte must be
    // zero, so nothing past the last real read holds leftover data.
    uint32_t same = 0;
    while (same < size && f->image[same] == image.bytes[same]) ++same;
    uint32_t zero = 0;
    for (uint32_t i = c.kept; i < size; ++i) zero += f->image[i] == 0;
    EXPECT_GE(same, c.kept) << c.name << ": got " << same << " bytes as in the file, expected " << c.kept;
    EXPECT_EQ(zero, size - c.kept) << c.name << ": got " << zero << " zero bytes behind what was read, expected "
                                   << size - c.kept;
    DataFileClose(f);
  }
}

TEST_F(DataFileFileMode, OpenFailsCleanly) {
  TempDir dir;
  const struct {
    const char* name;
    OsFaultKind fault;
    // OS_FAULT_KINDS stands for no fault here: the missing file needs none, and the other cases
    // arm exactly one.
    bool missing;
  } cases[] = {
      {"missing file", OS_FAULT_KINDS, true},
      {"no memory for the record", OS_FAULT_ALLOC, false},
      {"cannot be opened", OS_FAULT_OPEN_FILE, false},
  };
  std::string present = dir.Write("TRAMOLED.QDF", BuildMessageFile(TypicalMessages()));
  for (const auto& c : cases) {
    OsTestReset();
    if (c.fault != OS_FAULT_KINDS) OsFaultArm(c.fault, 1);
    DataFile* f = DataFileOpen(c.missing ? (dir.path() + "/none").c_str() : present.c_str());
    EXPECT_EQ(f, nullptr) << c.name;
    if (c.fault != OS_FAULT_KINDS) {
      EXPECT_EQ(OsFaultFired(c.fault), 1u) << c.name;
    }
    // NewAllocations must be 0 after each failed open, so a failure part-way through leaves no
    // allocation behind.
    EXPECT_EQ(NewAllocations(), 0) << c.name;
  }
}

TEST_F(DataFileFileMode, OpensAPathOf259UnitsInAnyScriptButNot260) {
  // The system's limit counts UTF-16 units, not bytes: a 259-unit CJK path
  // takes about 700 bytes of UTF-8 and must still open.
  const struct {
    const char* name;
    const char* character;
    size_t units;
    bool opens;
  } cases[] = {
      {"ASCII, 259", "p", 259, true},         {"ASCII, 260", "p", 260, false},
      {"Cyrillic, 259", PATH_CYRILLIC, 259, true}, {"Cyrillic, 260", PATH_CYRILLIC, 260, false},
      {"CJK, 259", PATH_CJK, 259, true},       {"CJK, 260", PATH_CJK, 260, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // PathOfUnits builds a path of exactly `units` UTF-16 units ending in TRAMOLED.QDF, which the
    // next line checks; its byte length varies by script and is printed on failure.
    std::string path = PathOfUnits(dir.path(), c.character, c.units, "TRAMOLED.QDF");
    ASSERT_EQ(Utf16Units(path), c.units) << c.name;
    // Only the part below the temporary directory is written, so the file lands at exactly `path`.
    std::string written = dir.Write(path.substr(dir.path().size() + 1), BuildMessageFile(TypicalMessages()));
    DataFile* f = DataFileOpen(written.c_str());
    EXPECT_EQ(f != nullptr, c.opens) << c.name << ": got " << (f ? "opened" : "not opened") << ", " << path.size()
                                     << " bytes";
    if (!f) continue;
    EXPECT_EQ(std::string(f->path), written) << c.name;
    DataFileClose(f);
  }
}

TEST(CycleGuard, EndsEveryChainAfterVisitingAllOfIt) {
  // Position p leads to p + 1, and the last one back to `loopTo`.
  const struct {
    const char* name;
    uint32_t length;
    uint32_t loopTo;
  } cases[] = {
      {"self loop at the start", 1, 0}, {"self loop after a tail", 5, 4}, {"whole chain a cycle", 9, 0},
      {"long tail, short cycle", 1000, 990}, {"short tail, long cycle", 1000, 3}, {"cycle of 2", 2, 0},
  };
  for (const auto& c : cases) {
    std::vector<int> visits(c.length, 0);
    CycleGuard guard;
    uint32_t position = 0;
    // The guard starts at position 0 and is then asked about each next position before the walk
    // steps onto it.
    CycleGuardStart(&guard, position);
    uint32_t steps = 0;
    for (;;) {
      ++visits[position];
      uint32_t next = position + 1 == c.length ? c.loopTo : position + 1;
      // A true result ends the walk before it steps on. The guard may let the walk go round more
      // than once before reporting, but it must stop within 4 * length steps and only after every
      // position has been visited.
      if (CycleGuardComesRound(&guard, next)) break;
      position = next;
      ASSERT_LT(++steps, 4 * c.length) << c.name << ": the walk does not end";
    }
    for (uint32_t p = 0; p < c.length; ++p)
      EXPECT_GE(visits[p], 1) << c.name << ": position " << p << " was never visited";
  }
}

}  // namespace

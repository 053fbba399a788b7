// The stand-in's own controls: the rest of the tests trust them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/os.h"
#include "platform/os_test.h"
#include "tests/support/temp_dir.h"

namespace {

// Arming the allocation fault at call 2 for two firings makes the second and third of five
// allocations return null, while the first, fourth and fifth succeed; the call counter sees all
// five, the fired counter only the two refusals.
TEST(StandInFaults, FireOnTheArmedCallsAndCountThem) {
  OsTestReset();
  OsFaultArm(OS_FAULT_ALLOC, 2, 2);
  void* blocks[5];
  for (void*& b : blocks) b = OsGlobalAlloc(8);
  EXPECT_NE(blocks[0], nullptr);
  EXPECT_EQ(blocks[1], nullptr);
  EXPECT_EQ(blocks[2], nullptr);
  EXPECT_NE(blocks[3], nullptr);
  EXPECT_EQ(OsFaultCalls(OS_FAULT_ALLOC), 5u);
  EXPECT_EQ(OsFaultFired(OS_FAULT_ALLOC), 2u);
  // Every block is released before the next arming, so live allocations do not leak into later
  // tests.
  for (void* b : blocks) OsGlobalFree(b);

  // With OS_FAULT_ALWAYS from call 1 every allocation fails, and the fired count continues from
  // the earlier 2 to 5, so re-arming does not clear the counters; only OsTestReset does.
  OsFaultArm(OS_FAULT_ALLOC, 1, OS_FAULT_ALWAYS);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(OsGlobalAlloc(8), nullptr);
  EXPECT_EQ(OsFaultFired(OS_FAULT_ALLOC), 5u);
  OsTestReset();
  EXPECT_EQ(OsFaultFired(OS_FAULT_ALLOC), 0u);
}

TEST(StandInMemory, BlocksAreZeroFilledAndCounted) {
  OsTestReset();
  // The live count is taken as a baseline rather than assumed to be zero, and the test checks only
  // the difference of one.
  int64_t before = OsLiveAllocations();
  // Locking the result of the allocation in one expression relies on OsGlobalLock(nullptr) giving
  // null (checked below), so a failed allocation reaches the ASSERT instead of being dereferenced.
  unsigned char* block = static_cast<unsigned char*>(OsGlobalLock(OsGlobalAlloc(290)));
  ASSERT_NE(block, nullptr);
  // All 290 bytes must read zero, so callers may rely on fresh blocks being cleared.
  for (int i = 0; i < 290; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
  EXPECT_EQ(OsLiveAllocations(), before + 1);
  // Freeing takes the locked pointer, not the handle, and brings the live count back to the
  // baseline.
  OsGlobalFreeLocked(block);
  EXPECT_EQ(OsLiveAllocations(), before);
  EXPECT_EQ(OsGlobalLock(nullptr), nullptr);
}

TEST(StandInFiles, ReadSeekSizeAndFaults) {
  OsTestReset();
  TempDir dir;
  // The bytes are the digits '0' to '7', so each byte's value is its own offset and any read shows
  // where the file pointer stood.
  std::string path = dir.Write("f", std::vector<uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7'});
  EXPECT_EQ(OsOpenFileForRead((dir.path() + "/missing").c_str()), OS_NO_FILE);
  EXPECT_EQ(OsOpenFileForRead(dir.path().c_str()), OS_NO_FILE) << "a directory is no file";
  OsFile f = OsOpenFileForRead(path.c_str());
  ASSERT_NE(f, OS_NO_FILE);
  EXPECT_EQ(OsGetFileSize(f), 8u);
  // A seek returns the new position; a negative one returns OS_FAILED_U32 instead.
  EXPECT_EQ(OsSetFilePointer(f, 6), 6u);
  EXPECT_EQ(OsSetFilePointer(f, -1), OS_FAILED_U32);
  char buffer[8] = {};
  uint32_t got = 99;
  // Asking for 8 bytes at offset 6 delivers only the 2 that remain, "67", and the call still
  // succeeds.
  ASSERT_TRUE(OsReadFile(f, buffer, 8, &got));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(buffer, got), "67");
  // At end of file a read succeeds with zero bytes, so callers must treat got == 0 as the end and
  // not as an error.
  ASSERT_TRUE(OsReadFile(f, buffer, 8, &got));
  EXPECT_EQ(got, 0u) << "end of file";

  OsSetFilePointer(f, 0);
  // From offset 0, a short read of 8 delivers half of the request, 4 bytes ("0123"), and leaves
  // the pointer at 4.
  OsFaultArm(OS_FAULT_SHORT_READ, 1);
  ASSERT_TRUE(OsReadFile(f, buffer, 8, &got));
  EXPECT_EQ(got, 4u) << "short read delivers half";
  // The empty read succeeds with zero bytes and does not move the pointer, so the next 4-byte read
  // still starts at offset 4 and yields "4567".
  OsFaultArm(OS_FAULT_EMPTY_READ, 1);
  got = 99;
  ASSERT_TRUE(OsReadFile(f, buffer, 4, &got)) << "an empty read succeeds";
  EXPECT_EQ(got, 0u) << "empty read delivers nothing";
  ASSERT_TRUE(OsReadFile(f, buffer, 4, &got));
  EXPECT_EQ(std::string(buffer, got), "4567") << "an empty read leaves the file position";
  EXPECT_EQ(OsFaultFired(OS_FAULT_EMPTY_READ), 1u);
  // Read, size and seek faults each fire once: the read returns false, and size and seek return
  // OS_FAILED_U32.
  OsFaultArm(OS_FAULT_READ, 1);
  EXPECT_FALSE(OsReadFile(f, buffer, 8, &got));
  OsFaultArm(OS_FAULT_FILE_SIZE, 1);
  EXPECT_EQ(OsGetFileSize(f), OS_FAILED_U32);
  OsFaultArm(OS_FAULT_SEEK, 1);
  EXPECT_EQ(OsSetFilePointer(f, 0), OS_FAILED_U32);
  OsCloseFile(f);
  // No handle may remain open, including from the refused opens of the missing file and the
  // directory.
  EXPECT_EQ(OsOpenFiles(), 0);
}

TEST(StandInModulePath, ChosenCutOffUnconvertibleOrFailing) {
  OsTestReset();
  char buffer[OS_PATH_BYTES];
  EXPECT_EQ(OsGetModuleFileName(nullptr, buffer, sizeof buffer), OS_MODULE_PATH_FOUND) << "the real path of this program";
  EXPECT_GT(strlen(buffer), 0u);

  const std::string cjk = "C:\\\xE6\x95\xB0\xE6\x8D\xAE\\TRAMOLEW.dll";
  // Each case sets a module path, gives a room in bytes and expects a verdict; only
  // OS_MODULE_PATH_FOUND may leave text in the buffer.
  const struct {
    const char* name;
    std::string path;
    uint32_t room;
    OsModulePath result;
  } cases[] = {
      {"ASCII", "C:\\x\\TRAMOLEW.dll", OS_PATH_BYTES, OS_MODULE_PATH_FOUND},
      {"CJK in UTF-8", cjk, OS_PATH_BYTES, OS_MODULE_PATH_FOUND},
      {"long path that fits the system's buffer", "\\\\?\\C:\\" + std::string(OS_PATH_BYTES, 'a'), OS_PATH_BYTES,
       OS_MODULE_PATH_UNUSABLE},  // its UTF-8 form does not fit the caller's room
      {"cut off", std::string(OS_LONG_PATH_UNITS, 'a'), OS_LONG_PATH_BYTES, OS_MODULE_PATH_UNUSABLE},
      {"not convertible", "C:\\\xED\xA0\x80\\TRAMOLEW.dll", OS_PATH_BYTES, OS_MODULE_PATH_UNUSABLE},
      {"exactly the room", std::string(OS_PATH_BYTES - 1, 'a'), OS_PATH_BYTES, OS_MODULE_PATH_FOUND},
  };
  // The buffer is the longest size and is refilled with 'G' before each call, so text written on a
  // refusal, or a missing terminator, shows in the string compared below.
  std::vector<char> big(OS_LONG_PATH_BYTES);
  for (const auto& c : cases) {
    OsTestSetModulePath(c.path.c_str());
    memset(big.data(), 'G', big.size());
    OsModulePath got = OsGetModuleFileName(nullptr, big.data(), c.room);
    EXPECT_EQ(got, c.result) << c.name << ": got " << got << ", expected " << c.result;
    // A found path must come back byte for byte; any other verdict must leave an empty string,
    // meaning a terminator in the first byte.
    EXPECT_EQ(std::string(big.data()), got == OS_MODULE_PATH_FOUND ? c.path : "") << c.name;
  }

  OsTestSetModulePath("C:\\x\\TRAMOLEW.dll");
  // A failing module-path call gives OS_MODULE_PATH_NONE, not OS_MODULE_PATH_UNUSABLE, and still
  // leaves an empty string.
  OsFaultArm(OS_FAULT_MODULE_PATH, 1);
  EXPECT_EQ(OsGetModuleFileName(nullptr, buffer, sizeof buffer), OS_MODULE_PATH_NONE);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(OsFaultFired(OS_FAULT_MODULE_PATH), 1u);
  OsTestReset();
}

TEST(StandInWidePaths, OpenAndLoadOnlyWhatTheWideCallsWouldTake) {
  OsTestReset();
  TempDir dir;
  std::string cyrillic = dir.Write("\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5", std::vector<uint8_t>{'x'});
  OsFile f = OsOpenFileForRead(cyrillic.c_str());
  EXPECT_NE(f, OS_NO_FILE) << "a UTF-8 name opens";
  OsCloseFile(f);
  std::string invalid = dir.Write("Caf\xE9", std::vector<uint8_t>{'x'});
  // A name that is not valid UTF-8 is refused by both the file open and the library load.
  EXPECT_EQ(OsOpenFileForRead(invalid.c_str()), OS_NO_FILE) << "code-page bytes are no UTF-8 path";
  EXPECT_EQ(OsLoadLibrary(invalid.c_str()), nullptr);
  // A slash followed by OS_MAX_PATH letters is one byte longer than the limit.
  std::string tooLong = "/" + std::string(OS_MAX_PATH, 'a');
  EXPECT_EQ(OsOpenFileForRead(tooLong.c_str()), OS_NO_FILE);
  // No fault fired, so all three refusals above came from checking the name's form.
  EXPECT_EQ(OsFaultFired(OS_FAULT_OPEN_FILE), 0u) << "refused by its form, not by a fault";
  EXPECT_EQ(OsOpenFiles(), 0);
  OsTestReset();
}

TEST(StandInPrinters, ScriptsEachStepOfTheDriverQuery) {
  OsTestReset();
  // Each printer is registered with a name, its driver path and an optional script saying which
  // step of the query fails.
  OsTestAddPrinter("ok", "/drivers/a/main.so");
  OsTestAddPrinter("closed", "/x", OS_PRINTER_OPEN_FAILS);
  OsTestAddPrinter("nosize", "/x", OS_PRINTER_NO_SIZE);
  OsTestAddPrinter("second", "/x", OS_PRINTER_SECOND_QUERY_FAILS);
  OsTestAddPrinter("nopath", "/x", OS_PRINTER_NO_PATH);
  OsTestAddPrinter("unconvertible", "/\xED\xA0\x80/main.so");  // a wide path UTF-8 cannot carry

  OsPrinter p = nullptr;
  EXPECT_FALSE(OsOpenPrinter("unknown", &p));
  EXPECT_FALSE(OsOpenPrinter("closed", &p));
  // The name passed is recorded even when the open is scripted to fail.
  EXPECT_STREQ(OsTestLastPrinterName(), "closed");
  ASSERT_TRUE(OsOpenPrinter("ok", &p));
  EXPECT_EQ(OsOpenPrinters(), 1);
  uint32_t needed = 0;
  // A null block with a nonzero size fails without storing a size, leaving needed at 0.
  EXPECT_FALSE(OsGetPrinterDriver2(p, nullptr, 8, &needed));
  EXPECT_EQ(needed, 0u) << "no block with a size stores no size";
  // A null block of size zero fails but reports the size needed, which must at least hold the
  // OsDriverInfo2 record at the block's head.
  EXPECT_FALSE(OsGetPrinterDriver2(p, nullptr, 0, &needed));
  ASSERT_GE(needed, sizeof(OsDriverInfo2));
  std::vector<unsigned char> block(needed);
  // The second call, with a block of the reported size, succeeds and points pDriverPath at the
  // registered driver path.
  ASSERT_TRUE(OsGetPrinterDriver2(p, block.data(), needed, &needed));
  EXPECT_STREQ(reinterpret_cast<OsDriverInfo2*>(block.data())->pDriverPath, "/drivers/a/main.so");
  OsClosePrinter(p);

  // For each scripted printer: sized means the first query reports a size, filled that the second
  // succeeds, and path that pDriverPath is set.
  const struct {
    const char* name;
    bool sized;
    bool filled;
    bool path;
  } scripted[] = {{"nosize", false, false, false}, {"second", true, false, false}, {"nopath", true, true, false},
                  {"unconvertible", true, false, false}};
  for (const auto& s : scripted) {
    ASSERT_TRUE(OsOpenPrinter(s.name, &p)) << s.name;
    needed = 0;
    OsGetPrinterDriver2(p, nullptr, 0, &needed);
    EXPECT_EQ(needed != 0, s.sized) << s.name;
    if (needed) {
      std::vector<unsigned char> b(needed);
      EXPECT_EQ(OsGetPrinterDriver2(p, b.data(), needed, &needed) != 0, s.filled) << s.name;
      if (s.filled) {
        EXPECT_EQ(reinterpret_cast<OsDriverInfo2*>(b.data())->pDriverPath != nullptr, s.path) << s.name;
      }
    }
    OsClosePrinter(p);
  }
  // Every printer opened in the loop has been closed again.
  EXPECT_EQ(OsOpenPrinters(), 0);
  OsTestReset();
}

}  // namespace

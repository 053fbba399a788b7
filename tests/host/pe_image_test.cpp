// The host's PE reader on images laid out by pe_builder.h, each row a fault
// a companion file can carry: what the doctor must read from it, and that
// an incomplete walk is never taken for a complete one.
#include <gtest/gtest.h>

#include <string.h>

#include "tests/support/pe_builder.h"
#include "tools/host/pe_image.h"

namespace {

using pe_builder::Build;
using pe_builder::Image;
using pe_builder::PeLayout;

// Builds the names DLL0.dll, DLL1.dll and so on in order, so NamesComeInTableOrder can check that
// the first name is DLL0.dll and the last is DLL1099.dll.
std::vector<std::string> Names(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back("DLL" + std::to_string(i) + ".dll");
  return names;
}

// One case of the table: a layout to build, an optional corruption applied to the built bytes, and
// what ReadPeImage must report, including how many names it read before any stop.
struct Row {
  const char* name;
  PeLayout layout;
  void (*corrupt)(Image*);  // null: as built
  bool isPe;
  bool importsRead;
  size_t imports;
  const char* problem;  // words of importsProblem, or ""
};

// A default layout in which only the import list is set.
PeLayout WithImports(size_t count) {
  PeLayout s;
  s.imports = Names(count);
  return s;
}

TEST(PeImage, TableOfImages) {
  // Each corruption rewrites an offset that pe_builder.h exposes; for "import name outside the
  // file", 20 + 12 is the Name field of the second 20-byte import descriptor, so the first name is
  // read and kept (1 import) while importsRead turns false.
  const Row rows[] = {
      {"two imports", WithImports(2), nullptr, true, true, 2, ""},
      {"no import directory", PeLayout(), nullptr, true, true, 0, ""},
      {"1,100 imports, past the old limit of 1024", WithImports(1100), nullptr, true, true, 1100, ""},
      {"import table outside every section", WithImports(2),
       [](Image* i) { i->Put32(pe_builder::kImportDirectoryAt, 0x90000); }, true, false, 0,
       "lies in no section's data"},
      {"descriptors cut off by the end of the file", WithImports(3),
       [](Image* i) { i->Put32(pe_builder::kImportDirectoryAt, i->Rva(i->bytes.size() - 10)); }, true, false, 0,
       "import descriptor 0 runs past the end of the file"},
      {"import name outside the file", WithImports(2),
       [](Image* i) { i->Put32(pe_builder::kDescriptorsAt + 20 + 12, 0x7ffffff0); }, true, false, 1,
       "the name of import 1"},
      {"import name without its terminator", WithImports(1),
       [](Image* i) {
         // Overwrites every byte from the first name to the end of the file, so no zero byte ends
         // the name before the data runs out.
         memset(&i->bytes[i->namesAt], 'A', i->bytes.size() - i->namesAt);
       },
       true, false, 0, "longer than"},
      {"no MZ", WithImports(1), [](Image* i) { i->bytes[0] = 'X'; }, false, false, 0, ""},
      {"PE header offset past the end", WithImports(1), [](Image* i) { i->Put32(0x3c, 0xfffffff0u); }, false,
       false, 0, ""},
      {"optional header magic unknown", WithImports(1), [](Image* i) { i->Put16(pe_builder::kOptionalAt, 0x107); },
       false, false, 0, ""},
      {"directory count says no import directory", WithImports(1),
       [](Image* i) { i->Put32(pe_builder::kDirectoryCountAt, 1); }, true, true, 0, ""},
      {"section count of 65535 with one section's table", WithImports(2),
       [](Image* i) { i->Put16(pe_builder::kSectionCountAt, 0xffff); }, true, true, 2, ""},
  };
  // Builds each row, applies its corruption if it has one, then reads it, so each case starts from
  // a fresh image.
  for (const Row& row : rows) {
    Image image = Build(row.layout);
    if (row.corrupt) row.corrupt(&image);
    host::PeImage pe = host::ReadPeImage(image.bytes);
    EXPECT_EQ(pe.isPe, row.isPe) << row.name << ": isPe";
    EXPECT_EQ(pe.importsRead, row.importsRead) << row.name << ": importsRead, problem " << pe.importsProblem;
    EXPECT_EQ(pe.imports.size(), row.imports) << row.name << ": imports read";
    // Problem words are checked only for an image that parsed as PE but whose imports were not
    // read; a non-PE row expects no particular text.
    if (row.isPe && !row.importsRead) {
      EXPECT_NE(pe.importsProblem.find(row.problem), std::string::npos)
          << row.name << ": got problem \"" << pe.importsProblem << "\", expected words \"" << row.problem << "\"";
    }
    // A complete read must carry no problem text, so a partial walk can never pass for a complete
    // one.
    if (row.importsRead) {
      EXPECT_EQ(pe.importsProblem, "") << row.name;
    }
  }
}

// 1100 names cross the old limit of 1024, so the names past it must come after the first 1024, in
// descriptor order.
TEST(PeImage, NamesComeInTableOrder) {
  Image image = Build(WithImports(1100));
  host::PeImage pe = host::ReadPeImage(image.bytes);
  ASSERT_EQ(pe.imports.size(), 1100u);
  EXPECT_EQ(pe.imports.front(), "DLL0.dll");
  EXPECT_EQ(pe.imports.back(), "DLL1099.dll");
}

// Escape sequences, embedded newlines and bytes above 0x7f must come back unchanged: the reader
// neither filters nor re-encodes names.
TEST(PeImage, HostileNamesComeBackAsBytes) {
  PeLayout s;
  s.imports = {"\x1b[2J\x1b[H", "A\nfailed step: none\nB.dll", "\xff\xfe.dll"};
  host::PeImage pe = host::ReadPeImage(Build(s).bytes);
  ASSERT_TRUE(pe.importsRead);
  EXPECT_EQ(pe.imports, s.imports);
}

// Clearing the DLL flag must still leave a readable PE with its imports; only isDll changes.
TEST(PeImage, ProgramWithoutTheDllFlagIsReadAsOne) {
  PeLayout s = WithImports(1);
  s.dll = false;
  host::PeImage pe = host::ReadPeImage(Build(s).bytes);
  EXPECT_TRUE(pe.isPe);
  EXPECT_FALSE(pe.isDll);
  EXPECT_TRUE(pe.importsRead);
}

// A source of more than 4 GiB whose bytes past the image read as zeros: a
// sparse companion. The size must not be cut to its low 32 bits.
struct Sparse {
  // The bytes of a real built image; every offset past them reads as zero.
  std::vector<uint8_t> head;
};

// Copies byte by byte and always reports success; offset + i stays 64-bit, so reads above 4 GiB do
// not wrap back into the head.
bool ReadSparse(void* context, uint64_t offset, void* out, size_t count) {
  const Sparse* s = static_cast<const Sparse*>(context);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (size_t i = 0; i < count; ++i) o[i] = offset + i < s->head.size() ? s->head[(size_t)(offset + i)] : 0;
  return true;
}

TEST(PeImage, SizesOver4GiB) {
  Sparse sparse;
  sparse.head = Build(WithImports(3)).bytes;
  // 4 GiB and 0x100 bytes: cut to 32 bits, the headers alone would remain.
  uint64_t size = (1ull << 32) + 0x100;
  // This overload reads through the callback and its context up to the full 64-bit size, instead
  // of from a byte vector.
  host::PeImage pe = host::ReadPeImage(ReadSparse, &sparse, size);
  EXPECT_TRUE(pe.isPe);
  EXPECT_TRUE(pe.importsRead) << pe.importsProblem;
  EXPECT_EQ(pe.imports.size(), 3u);
}

// Each row sets the machine field and whether hybrid metadata is built, then checks the field's
// name, the architecture name and which hosts accept it; ARM64X loads into both x64 and ARM64,
// while ARM64EC loads only into x64.
TEST(PeImage, Machines) {
  struct {
    const char* name;
    uint16_t machine;
    bool hybrid;
    const char* field;
    const char* architecture;
    bool intoX64, intoArm64;
  } rows[] = {
      {"x64", 0x8664, false, "x64", "x64", true, false},
      {"ARM64", 0xaa64, false, "ARM64 (AA64)", "ARM64", false, true},
      {"ARM64EC: x64 field with hybrid metadata", 0x8664, true, "x64", "ARM64EC (hybrid)", true, false},
      {"ARM64X: AA64 field with hybrid metadata", 0xaa64, true, "ARM64 (AA64)", "ARM64X (hybrid)", true, true},
      {"x86", 0x014c, false, "x86", "x86", false, false},
      {"ARM", 0x01c4, false, "ARM", "ARM", false, false},
      {"unknown", 0x1234, false, "machine 0x1234", "machine 0x1234", false, false},
  };
  for (const auto& row : rows) {
    PeLayout s = WithImports(1);
    s.machine = row.machine;
    s.hybrid = row.hybrid;
    host::PeImage pe = host::ReadPeImage(Build(s).bytes);
    EXPECT_EQ(pe.hybrid, row.hybrid) << row.name << ": hybrid";
    EXPECT_EQ(host::MachineName(pe.machine), row.field) << row.name << ": machine field";
    EXPECT_EQ(host::ArchitectureName(pe), row.architecture) << row.name << ": architecture";
    EXPECT_EQ(host::LoadsInto(pe, host::kMachineX64), row.intoX64) << row.name << ": loads into x64";
    EXPECT_EQ(host::LoadsInto(pe, host::kMachineArm64), row.intoArm64) << row.name << ": loads into ARM64";
    EXPECT_TRUE(pe.importsRead) << row.name;
  }
}

// Hybrid metadata is built, but once the load config's size field is shrunk, hybrid must read as
// false rather than being taken from bytes beyond the declared size.
TEST(PeImage, LoadConfigTooSmallForHybridMetadata) {
  PeLayout s = WithImports(1);
  s.hybrid = true;
  Image image = Build(s);
  image.Put32(image.loadConfigAt, 0xC8);  // ends before CHPEMetadataPointer
  EXPECT_FALSE(host::ReadPeImage(image.bytes).hybrid);
}

}  // namespace

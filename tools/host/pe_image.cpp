/*
 * Reads a PE file's headers, section table, load configuration and import table through a
 * caller-given read function, so the same code works on memory or on any other source. ReadPeImage
 * checks the MZ and PE signatures, builds the section list with raw sizes cut to the file, then
 * passes that list to ReadHybrid and ReadImports, which map each table address to a file offset
 * through RvaToOffset. Each read first checks the source size, and each walk is bounded by a
 * count. MachineName, ArchitectureName and LoadsInto then interpret the finished PeImage.
 */
#include "tools/host/pe_image.h"

#include <stdio.h>
#include <string.h>

namespace host {

namespace {

const size_t kMaxNameLength = 260;  // longest DLL name taken from a table
const uint16_t kMaxSections = 96;   // what the loader accepts

struct Source {
  PeReadFn read;
  void* context;
  uint64_t size;
};

// Tests off >= size before size - off, so the subtraction cannot wrap for offsets past the end.
bool Get16(const Source& s, uint64_t off, uint16_t* v) {
  uint8_t b[2];
  if (off >= s.size || s.size - off < 2 || !s.read(s.context, off, b, 2)) return false;
  *v = (uint16_t)(b[0] | (b[1] << 8));
  return true;
}

bool Get32(const Source& s, uint64_t off, uint32_t* v) {
  uint8_t b[4];
  if (off >= s.size || s.size - off < 4 || !s.read(s.context, off, b, 4)) return false;
  *v = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
  return true;
}

// Little-endian, low word first; fails if either half lies past the end.
bool Get64(const Source& s, uint64_t off, uint64_t* v) {
  uint32_t low = 0, high = 0;
  if (!Get32(s, off, &low) || !Get32(s, off + 4, &high)) return false;
  *v = (uint64_t)high << 32 | low;
  return true;
}

struct Section {
  uint32_t address, virtualSize, rawSize, rawOffset;
};

// File offset of an address of the loaded image, or false when no section's
// raw data holds it.
bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, uint64_t* offset) {
  for (const Section& s : sections) {
    // The span is the larger of the two sizes, so an address in a section's zero-filled tail still
    // matches that section. Example: address 0x1000, virtualSize 0x3000, rawSize 0x2000, rawOffset
    // 0x400: rva 0x1800 gives offset 0xC00; rva 0x3800 is inside the span but past the raw data,
    // so the lookup fails instead of trying a later section.
    uint32_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
    if (rva < s.address || rva - s.address >= span) continue;
    uint32_t inside = rva - s.address;
    if (inside >= s.rawSize) return false;
    *offset = (uint64_t)s.rawOffset + inside;
    return true;
  }
  return false;
}

bool ReadName(const Source& s, uint64_t off, std::string* name) {
  name->clear();
  char chunk[kMaxNameLength];
  // Reads at most 260 bytes and fewer near the end of the file; the name needs its terminating
  // zero within those bytes and at least one character before it.
  uint64_t room = off < s.size ? s.size - off : 0;
  size_t want = room < kMaxNameLength ? (size_t)room : kMaxNameLength;
  if (want == 0 || !s.read(s.context, off, chunk, want)) return false;
  const void* end = memchr(chunk, '\0', want);
  if (!end || end == chunk) return false;
  name->assign(chunk, (size_t)(static_cast<const char*>(end) - chunk));
  return true;
}

std::string Hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%llx", (unsigned long long)value);
  return text;
}

// Data directory `index` (address and size), or false when the header has
// none there.
bool Directory(const Source& s, uint64_t optional, uint16_t magic, uint16_t optionalSize, uint32_t index,
               uint32_t* rva, uint32_t* size) {
  // The directory count sits 16 bytes further into the 64-bit optional header (magic 0x20b) than
  // into the 32-bit one. Each entry is 8 bytes after the count and must fit inside the declared
  // optional header size.
  uint64_t countAt = optional + (magic == 0x20b ? 108 : 92);
  uint32_t directories = 0;
  if (!Get32(s, countAt, &directories) || directories <= index) return false;
  uint64_t entryAt = countAt + 4 + 8 * (uint64_t)index;
  if (entryAt + 8 > optional + optionalSize) return false;
  return Get32(s, entryAt, rva) && Get32(s, entryAt + 4, size);
}

void ReadImports(const Source& s, uint64_t optional, uint16_t magic, uint16_t optionalSize,
                 const std::vector<Section>& sections, PeImage* image) {
  uint32_t rva = 0, size = 0;
  // A missing directory and a zero address both count as a complete table that is simply empty;
  // the directory size is not used.
  if (!Directory(s, optional, magic, optionalSize, 1, &rva, &size) || rva == 0) {
    image->importsRead = true;  // no import directory: imports nothing
    return;
  }
  uint64_t offset = 0;
  if (!RvaToOffset(sections, rva, &offset)) {
    image->importsProblem = "the import table at " + Hex(rva) + " lies in no section's data";
    return;
  }
  for (size_t i = 0; i < kMaxImportDescriptors; ++i) {
    // Each descriptor is 20 bytes. The lookup table, name and thunk addresses are at offsets 0, 12
    // and 16, and a descriptor with all three at zero ends the table.
    uint64_t descriptor = offset + (uint64_t)i * 20;
    uint32_t lookup = 0, nameRva = 0, thunks = 0;
    if (!Get32(s, descriptor, &lookup) || !Get32(s, descriptor + 12, &nameRva) ||
        !Get32(s, descriptor + 16, &thunks)) {
      image->importsProblem = "import descriptor " + std::to_string(i) + " runs past the end of the file";
      return;
    }
    if (lookup == 0 && nameRva == 0 && thunks == 0) {
      image->importsRead = true;
      return;
    }
    uint64_t nameAt = 0;
    std::string name;
    if (!RvaToOffset(sections, nameRva, &nameAt) || !ReadName(s, nameAt, &name)) {
      image->importsProblem = "the name of import " + std::to_string(i) + " (at " + Hex(nameRva) +
                              ") is outside the file, empty or longer than " + std::to_string(kMaxNameLength) +
                              " bytes";
      return;
    }
    image->imports.push_back(name);
  }
  // Reached only after kMaxImportDescriptors descriptors without the zero one; the names found so
  // far remain in imports.
  image->importsProblem = "the walk stopped after " + std::to_string(kMaxImportDescriptors) +
                          " import descriptors without reaching the table's end";
}

// An ARM64EC or ARM64X image names its hybrid metadata in the 64-bit load
// configuration (CHPEMetadataPointer, at 0xC8).
bool ReadHybrid(const Source& s, uint64_t optional, uint16_t magic, uint16_t optionalSize,
                const std::vector<Section>& sections) {
  uint32_t rva = 0, size = 0;
  if (magic != 0x20b || !Directory(s, optional, magic, optionalSize, 10, &rva, &size) || rva == 0)
    return false;
  uint64_t at = 0;
  uint32_t declared = 0;
  uint64_t pointer = 0;
  // The load configuration's first field is its own size, and it must reach 0xD0 so that the
  // 8-byte pointer at 0xC8 lies inside the structure.
  if (!RvaToOffset(sections, rva, &at) || !Get32(s, at, &declared) || declared < 0xC8 + 8) return false;
  return Get64(s, at + 0xC8, &pointer) && pointer != 0;
}

bool ReadMemory(void* context, uint64_t offset, void* out, size_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(context);
  // Every caller checks offset and count against size before calling, and ReadPeImage tests size <
  // 2 before the first read.
  memcpy(out, bytes + offset, count);  // the caller has checked the bounds
  return true;
}

}  // namespace

PeImage ReadPeImage(PeReadFn read, void* context, uint64_t size) {
  Source s = {read, context, size};
  PeImage image;
  uint8_t mz[2];
  uint32_t peAt = 0, signature = 0;
  uint16_t characteristics = 0, sectionCount = 0, optionalSize = 0, magic = 0;
  // Any failure before the magic check returns an image with isPe still false.
  if (size < 2 || !read(context, 0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z' || !Get32(s, 0x3c, &peAt)) return image;
  if (!Get32(s, peAt, &signature) || signature != 0x00004550) return image;
  uint64_t header = (uint64_t)peAt + 4;
  // Machine, section count, optional header size and characteristics sit at offsets 0, 2, 16 and
  // 18 of the file header; the optional header starts 20 bytes later.
  if (!Get16(s, header, &image.machine) || !Get16(s, header + 2, &sectionCount) ||
      !Get16(s, header + 16, &optionalSize) || !Get16(s, header + 18, &characteristics))
    return image;
  uint64_t optional = header + 20;
  if (!Get16(s, optional, &magic) || (magic != 0x10b && magic != 0x20b)) return image;
  image.isPe = true;
  image.isDll = (characteristics & 0x2000) != 0;

  std::vector<Section> sections;
  uint64_t table = optional + optionalSize;
  // A section header that runs past the file stops the loop, but the sections already read are
  // kept. Example of the clipping below: size 0x1000, rawOffset 0xE00 and rawSize 0x400 give
  // rawSize 0x200.
  for (uint16_t i = 0; i < sectionCount && i < kMaxSections; ++i) {
    Section sec;
    uint64_t at = table + (uint64_t)i * 40;
    if (!Get32(s, at + 8, &sec.virtualSize) || !Get32(s, at + 12, &sec.address) ||
        !Get32(s, at + 16, &sec.rawSize) || !Get32(s, at + 20, &sec.rawOffset))
      break;
    // Raw data past the end of the file is cut to what the file holds.
    if (sec.rawOffset >= size) sec.rawSize = 0;
    else if (size - sec.rawOffset < sec.rawSize) sec.rawSize = (uint32_t)(size - sec.rawOffset);
    sections.push_back(sec);
  }
  image.hybrid = ReadHybrid(s, optional, magic, optionalSize, sections);
  ReadImports(s, optional, magic, optionalSize, sections, &image);
  return image;
}

PeImage ReadPeImage(const uint8_t* bytes, size_t size) {
  // ReadMemory only copies out of the buffer, so the const_cast leads to no writes.
  return ReadPeImage(ReadMemory, const_cast<uint8_t*>(bytes), size);
}

PeImage ReadPeImage(const std::vector<uint8_t>& bytes) { return ReadPeImage(bytes.data(), bytes.size()); }

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case kMachineX64: return "x64";
    case kMachineX86: return "x86";
    case kMachineArm64: return "ARM64 (AA64)";
    case kMachineArm64ec: return "ARM64EC";
    case kMachineArm64x: return "ARM64X";
    case kMachineArm: return "ARM";
  }
  char text[24];
  snprintf(text, sizeof text, "machine 0x%04x", machine);
  return text;
}

std::string ArchitectureName(const PeImage& image) {
  // The hybrid checks come before the plain machine checks, since a hybrid image carries x64 or
  // AA64 in its header.
  if (image.hybrid && image.machine == kMachineX64) return "ARM64EC (hybrid)";
  if (image.hybrid && image.machine == kMachineArm64) return "ARM64X (hybrid)";
  if (image.machine == kMachineArm64) return "ARM64";
  if (image.machine == kMachineArm64ec) return "ARM64EC (hybrid)";
  if (image.machine == kMachineArm64x) return "ARM64X (hybrid)";
  return MachineName(image.machine);
}

bool LoadsInto(const PeImage& image, uint16_t processMachine) {
  bool x64Face = image.machine == kMachineX64 || image.machine == kMachineArm64ec ||
                 image.machine == kMachineArm64x || (image.machine == kMachineArm64 && image.hybrid);
  bool arm64Face = image.machine == kMachineArm64 || image.machine == kMachineArm64x;
  // An x64 process accepts the x64 machine, the two object-file hybrid codes, and an AA64 image
  // that carries hybrid metadata. Any other process machine needs an exact match.
  if (processMachine == kMachineX64) return x64Face;
  if (processMachine == kMachineArm64) return arm64Face;
  return image.machine == processMachine;
}

}  // namespace host

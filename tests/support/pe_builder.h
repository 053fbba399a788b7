// Lays out small PE images for the host's PE reader tests and fuzz seeds:
// named fields at fixed offsets, so a test builds a valid image and then
// corrupts one field. Header-only: the Python Wine tests have their own
// copy of the same layout.
#ifndef TRAMOLE_TESTS_SUPPORT_PE_BUILDER_H
#define TRAMOLE_TESTS_SUPPORT_PE_BUILDER_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace pe_builder {

// Where each field lies in a built image.
const size_t kPeHeaderAt = 0x40;                     // e_lfanew points here
const size_t kMachineAt = kPeHeaderAt + 4;           // IMAGE_FILE_HEADER.Machine
const size_t kSectionCountAt = kPeHeaderAt + 6;
const size_t kOptionalSizeAt = kPeHeaderAt + 20;
const size_t kCharacteristicsAt = kPeHeaderAt + 22;
const size_t kOptionalAt = kPeHeaderAt + 24;         // optional header, magic first
const size_t kOptionalSize64 = 0xF0;
const size_t kDirectoryCountAt = kOptionalAt + 108;  // PE32+
const size_t kImportDirectoryAt = kDirectoryCountAt + 4 + 8 * 1;
const size_t kLoadConfigDirectoryAt = kDirectoryCountAt + 4 + 8 * 10;
const size_t kSectionTableAt = kOptionalAt + kOptionalSize64;
const size_t kRawAt = 0x200;          // the one section's data
const uint32_t kSectionRva = 0x1000;  // and its address
const size_t kDescriptorsAt = kRawAt; // import descriptors open the section
const uint32_t kDllFlag = 0x2000;

struct PeLayout {
  uint16_t machine = 0x8664;
  bool dll = true;
  std::vector<std::string> imports;
  bool hybrid = false;  // a load configuration with ARM64EC metadata
};

struct Image {
  std::vector<uint8_t> bytes;
  size_t namesAt = 0;       // the first import name
  size_t loadConfigAt = 0;  // 0 when there is none

  void Put16(size_t at, uint16_t v) {
    Grow(at + 2);
    bytes[at] = (uint8_t)v;
    bytes[at + 1] = (uint8_t)(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    Grow(at + 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = (uint8_t)(v >> (8 * i));
  }
  void Grow(size_t end) {
    if (bytes.size() < end) bytes.resize(end, 0);
  }
  uint32_t Rva(size_t fileOffset) const { return (uint32_t)(fileOffset - kRawAt) + kSectionRva; }
};

inline Image Build(const PeLayout& layout) {
  Image image;
  image.Grow(kRawAt);
  image.bytes[0] = 'M';
  image.bytes[1] = 'Z';
  image.Put32(0x3c, (uint32_t)kPeHeaderAt);
  memcpy(&image.bytes[kPeHeaderAt], "PE\0\0", 4);
  image.Put16(kMachineAt, layout.machine);
  image.Put16(kSectionCountAt, 1);
  image.Put16(kOptionalSizeAt, (uint16_t)kOptionalSize64);
  image.Put16(kCharacteristicsAt, (uint16_t)(0x0022 | (layout.dll ? kDllFlag : 0)));
  image.Put16(kOptionalAt, 0x20b);
  image.Put32(kDirectoryCountAt, 16);

  // Descriptors, their terminator, then the names, then the load configuration.
  size_t descriptors = layout.imports.empty() ? 0 : (layout.imports.size() + 1) * 20;
  image.namesAt = kDescriptorsAt + descriptors;
  size_t at = image.namesAt;
  for (size_t i = 0; i < layout.imports.size(); ++i) {
    const std::string& name = layout.imports[i];
    size_t d = kDescriptorsAt + i * 20;
    image.Grow(at + name.size() + 1);
    memcpy(&image.bytes[at], name.data(), name.size());
    image.Put32(d, image.Rva(at));  // lookup table: any nonzero address
    image.Put32(d + 12, image.Rva(at));
    image.Put32(d + 16, image.Rva(at));
    at += name.size() + 1;
  }
  image.Grow(at + 20);  // the terminating descriptor is zero already
  if (!layout.imports.empty()) {
    image.Put32(kImportDirectoryAt, kSectionRva);
    image.Put32(kImportDirectoryAt + 4, (uint32_t)descriptors);
  }
  if (layout.hybrid) {
    image.loadConfigAt = (at + 15) & ~(size_t)15;
    image.Put32(image.loadConfigAt, 0x140);                  // its size
    image.Put32(image.loadConfigAt + 0xC8, 0x80001000u);  // CHPEMetadataPointer, nonzero
    image.Grow(image.loadConfigAt + 0x140);
    image.Put32(kLoadConfigDirectoryAt, image.Rva(image.loadConfigAt));
    image.Put32(kLoadConfigDirectoryAt + 4, 0x140);
    at = image.loadConfigAt + 0x140;
  }
  size_t raw = at - kRawAt;
  size_t rawAligned = (raw + 0x1FF) & ~(size_t)0x1FF;
  image.Grow(kRawAt + rawAligned);
  size_t s = kSectionTableAt;
  memcpy(&image.bytes[s], ".idata\0\0", 8);
  image.Put32(s + 8, (uint32_t)raw);           // virtual size
  image.Put32(s + 12, kSectionRva);
  image.Put32(s + 16, (uint32_t)rawAligned);   // raw size
  image.Put32(s + 20, (uint32_t)kRawAt);
  return image;
}

}  // namespace pe_builder

#endif

// What the doctor reads from a PE file before anyone loads it: the headers
// (machine, hybrid or not, DLL or not) and the names of the DLLs it imports.
// Every read is bounded by the bytes the source holds and every walk by a
// count; nothing here trusts the file. Plain code: no system calls.
#ifndef TRAMOLE_TOOLS_HOST_PE_IMAGE_H
#define TRAMOLE_TOOLS_HOST_PE_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace host {

// IMAGE_FILE_HEADER.Machine values the doctor names.
const uint16_t kMachineX86 = 0x014c;
const uint16_t kMachineArm = 0x01c4;
const uint16_t kMachineX64 = 0x8664;
const uint16_t kMachineArm64 = 0xaa64;
const uint16_t kMachineArm64ec = 0xa641;  // in object files; an ARM64EC image says x64
const uint16_t kMachineArm64x = 0xa64e;   // in object files; an ARM64X image says AA64

// Import descriptors walked at most; a real DLL imports a few dozen.
const size_t kMaxImportDescriptors = 16384;

struct PeImage {
  bool isPe = false;         // MZ and PE headers both found
  uint16_t machine = 0;      // IMAGE_FILE_HEADER.Machine
  bool hybrid = false;       // the load configuration names ARM64EC metadata
  bool isDll = false;        // IMAGE_FILE_DLL set
  bool importsRead = false;  // the import table was found and walked to its end
  std::string importsProblem;        // why not, when importsRead is false
  std::vector<std::string> imports;  // DLL names, in table order, bytes as the file holds them
};

// Reads `count` bytes at `offset` of the source into `out`; false when the
// source holds fewer.
typedef bool (*PeReadFn)(void* context, uint64_t offset, void* out, size_t count);

// The image in a source of `size` bytes.
PeImage ReadPeImage(PeReadFn read, void* context, uint64_t size);
// The image in memory.
PeImage ReadPeImage(const uint8_t* bytes, size_t size);
PeImage ReadPeImage(const std::vector<uint8_t>& bytes);

// The machine field by its name: "x64", "x86", "ARM64 (AA64)", "ARM64EC",
// "ARM64X", "ARM", or "machine 0xNNNN".
std::string MachineName(uint16_t machine);

// What the image is built for, hybrids told apart: "x64", "ARM64EC
// (hybrid)", "ARM64", "ARM64X (hybrid)", "x86", ...
std::string ArchitectureName(const PeImage& image);

// Whether a process of `processMachine` (x64 or ARM64) can load the image:
// x64 processes load x64, ARM64EC and ARM64X; ARM64 processes load ARM64
// and ARM64X.
bool LoadsInto(const PeImage& image, uint16_t processMachine);

}  // namespace host

#endif

// The host's PE reader on any bytes: every read stays inside the input and
// every walk ends, and a walk that did not end at the table's terminator
// says why.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "tools/host/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::PeImage image = host::ReadPeImage(data, size);
  if (image.isPe && !image.importsRead && image.importsProblem.empty()) abort();
  if (image.importsRead && !image.importsProblem.empty()) abort();
  if (image.imports.size() > host::kMaxImportDescriptors) abort();
  for (const std::string& name : image.imports)
    if (name.empty() || name.size() >= 260) abort();
  (void)host::ArchitectureName(image);
  return 0;
}

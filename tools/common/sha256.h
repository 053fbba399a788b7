// SHA-256 of a stream of bytes, for the support bundle's file hashes.
#ifndef TRAMOLE_TOOLS_COMMON_SHA256_H
#define TRAMOLE_TOOLS_COMMON_SHA256_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct Sha256 {
  uint32_t state[8];
  uint64_t length = 0;  // bytes fed so far
  uint8_t block[64];
  size_t used = 0;      // bytes waiting in `block`

  Sha256();
  // Feeds `size` more bytes.
  void Update(const void* data, size_t size);
  // The digest as 64 lowercase hex digits; the object is spent afterwards.
  std::string HexDigest();
};

#endif

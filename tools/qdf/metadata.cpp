/*
 * Reads and appends a metadata section in an in-memory QDF file image, and provides a SHA-256
 * hasher. QdfReadMetadata follows the chain of directory entries from the first entry up to the
 * header's directory limit, finds the entry carrying the metadata section name, and checks its
 * count block and payload before filling a QdfMetadata. AppendMetadata adds one such entry, count
 * block and payload at the end of the buffer, and relinks the header and first entry so that walk
 * reaches it. Sha256 gathers input into 64-byte blocks for Compress, and Finish pads the message
 * and writes the digest.
 */
#include "tools/qdf/metadata.h"

#include <string.h>

#include "datafile/format.h"

namespace {

// Whether `n` bytes at `off` lie inside the file.
bool Inside(size_t size, uint64_t off, uint64_t n) { return !(off >= size || size - off < n); }

// The name matches when its bytes are equal and either it fills the whole name field or a zero
// byte follows it, so a shorter stored name that is a prefix does not match.
bool NameIs(const uint8_t* entry, const char* name) {
  size_t length = strlen(name);
  return memcmp(entry + QDF_ENTRY_NAME, name, length) == 0 &&
         (length == QDF_ENTRY_NAME_SIZE || entry[QDF_ENTRY_NAME + length] == 0);
}

// A text field holds its zero byte inside the field.
bool CopyText(const uint8_t* field, size_t fieldSize, char* out) {
  // The field is rejected when it has no zero byte, so the copied text always ends inside the
  // field.
  const void* end = memchr(field, 0, fieldSize);
  if (!end) return false;
  memcpy(out, field, fieldSize);
  return true;
}

void Put32(std::vector<uint8_t>* file, size_t at, uint32_t value) {
  // Writes the least significant byte first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) (*file)[at + i] = (uint8_t)(value >> (8 * i));
}

}  // namespace

// Returns false on any failed check and writes *out only on success, so the caller's value is left
// as it was on failure.
bool QdfReadMetadata(const uint8_t* data, size_t size, QdfMetadata* out) {
  if (!data || !Inside(size, 0, QDF_HEADER_SIZE)) return false;
  const uint32_t limit = QdfGet32(data + QDF_HEADER_DIRECTORY_LIMIT);
  uint32_t at = QDF_FIRST_ENTRY;
  // The hop cap bounds the walk even when the next links form a loop.
  for (int hops = 0; hops < QDF_META_MAX_ENTRIES && at < limit; ++hops) {
    if (!Inside(size, at, QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE)) return false;
    const uint8_t* entry = data + at;
    if (NameIs(entry, QDF_METADATA_SECTION)) {
      const uint32_t payload = QdfGet32(entry + QDF_ENTRY_FIRST_RECORD);
      const uint8_t* count = entry + QDF_ENTRY_SIZE;
      const uint32_t declared = QdfGet32(count + QDF_META_COUNT_SIZE);
      // The count block must declare exactly one payload, and at least as many bytes as the fixed
      // payload layout uses.
      if (QdfGet32(count + QDF_META_COUNT_PAYLOADS) != 1 || declared < QDF_META_PAYLOAD_SIZE) return false;
      if (!Inside(size, payload, declared)) return false;
      const uint8_t* p = data + payload;
      if (memcmp(p + QDF_META_MAGIC, QDF_META_MAGIC_TEXT, sizeof QDF_META_MAGIC_TEXT) != 0) return false;
      if (QdfGet32(p + QDF_META_VERSION) != QDF_META_LAYOUT) return false;
      // The size stored inside the payload must agree with the count block.
      if (QdfGet32(p + QDF_META_SIZE_FIELD) != declared) return false;
      QdfMetadata m;
      if (!CopyText(p + QDF_META_LANGUAGE, QDF_META_LANGUAGE_SIZE, m.language)) return false;
      if (!CopyText(p + QDF_META_TOOL, QDF_META_TOOL_SIZE, m.toolVersion)) return false;
      m.codepage = QdfGet32(p + QDF_META_CODEPAGE);
      memcpy(m.sourcesSha256, p + QDF_META_SHA256, QDF_META_SHA256_SIZE);
      m.entryOffset = at;
      m.payloadOffset = payload;
      *out = m;
      return true;
    }
    const uint32_t next = QdfGet32(entry + QDF_ENTRY_NEXT_ENTRY);
    // An entry that points to itself would otherwise repeat until the hop cap, so it is rejected
    // at once.
    if (next == at) return false;
    at = next;
  }
  return false;
}

// The buffer must already hold the header and the first directory entry, because both are
// rewritten here.
void AppendMetadata(std::vector<uint8_t>* file, const QdfMetadata& metadata) {
  const size_t entry = file->size();
  const size_t payload = entry + QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE;
  // Resizing with zeros leaves every field not written below as zero, including the rest of the
  // name field and the end of each text field.
  file->resize(payload + QDF_META_PAYLOAD_SIZE, 0);
  uint8_t* f = file->data();
  // Moving the directory limit to the payload offset makes the reader stop after the new entry.
  Put32(file, QDF_HEADER_DIRECTORY_LIMIT, (uint32_t)payload);
  // Links the first entry straight to the new one.
  Put32(file, QDF_FIRST_ENTRY + QDF_ENTRY_NEXT_ENTRY, (uint32_t)entry);
  memcpy(f + entry + QDF_ENTRY_NAME, QDF_METADATA_SECTION, sizeof QDF_METADATA_SECTION - 1);
  Put32(file, entry + QDF_ENTRY_FIRST_RECORD, (uint32_t)payload);
  // The new entry's next link equals the directory limit, so the reader's walk ends there.
  Put32(file, entry + QDF_ENTRY_NEXT_ENTRY, (uint32_t)payload);
  Put32(file, entry + QDF_ENTRY_SIZE + QDF_META_COUNT_PAYLOADS, 1);
  Put32(file, entry + QDF_ENTRY_SIZE + QDF_META_COUNT_SIZE, QDF_META_PAYLOAD_SIZE);
  memcpy(f + payload + QDF_META_MAGIC, QDF_META_MAGIC_TEXT, sizeof QDF_META_MAGIC_TEXT);
  Put32(file, payload + QDF_META_VERSION, QDF_META_LAYOUT);
  Put32(file, payload + QDF_META_SIZE_FIELD, QDF_META_PAYLOAD_SIZE);
  Put32(file, payload + QDF_META_CODEPAGE, metadata.codepage);
  // The texts are cut to leave their zero byte inside the field.
  strncpy(reinterpret_cast<char*>(f + payload + QDF_META_LANGUAGE), metadata.language, QDF_META_LANGUAGE_SIZE - 1);
  // Text fields are cut one byte short of their size, so the zero byte that CopyText requires
  // survives.
  strncpy(reinterpret_cast<char*>(f + payload + QDF_META_TOOL), metadata.toolVersion, QDF_META_TOOL_SIZE - 1);
  memcpy(f + payload + QDF_META_SHA256, metadata.sourcesSha256, QDF_META_SHA256_SIZE);
}

// ---- SHA-256 (FIPS 180-4) ----------------------------------------------------

namespace {

const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Called only with counts from 2 to 25, so neither shift reaches 32.
uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Compress(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  // Each message word is read big-endian from four block bytes.
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 |
           block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t v[8];
  memcpy(v, state, sizeof v);
  for (int i = 0; i < 64; ++i) {
    uint32_t s1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
    uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    uint32_t t1 = v[7] + s1 + choice + kRound[i] + w[i];
    uint32_t s0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
    uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    uint32_t t2 = s0 + majority;
    // Shifting the working values down by one slot makes the new a and e take slots 0 and 4.
    memmove(v + 1, v, 7 * sizeof v[0]);
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

}  // namespace

Sha256::Sha256() {
  static const uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(state, kStart, sizeof state);
  memset(block, 0, sizeof block);
}

void Sha256::Update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The byte count covers every call, including the padding that Finish adds.
  length += size;
  while (size) {
    size_t take = 64 - used < size ? 64 - used : size;
    memcpy(block + used, bytes, take);
    used += take;
    bytes += take;
    size -= take;
    if (used == 64) {
      Compress(state, block);
      used = 0;
    }
  }
}

void Sha256::Finish(uint8_t digest[32]) {
  // The bit length is taken before padding, because padding goes through Update and raises length.
  const uint64_t bits = length * 8;
  const uint8_t pad = 0x80;
  Update(&pad, 1);
  const uint8_t zero = 0;
  while (used != 56) Update(&zero, 1);
  uint8_t tail[8];
  // The 8-byte bit count is stored big-endian and completes the last block, which triggers its
  // compression.
  for (int i = 0; i < 8; ++i) tail[i] = (uint8_t)(bits >> (56 - 8 * i));
  Update(tail, 8);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = (uint8_t)(state[i] >> (24 - 8 * j));
}

// The build's own record in a message data file: the code page its texts are
// in, their language, the tool that wrote it and the SHA-256 of its sources.
//
// `qdf build` appends it behind everything the library reads: a second
// section entry, chained behind "NALBI_ErrMsg", with its 12-byte count block
// and the payload straight behind that. The library stops at the message
// section (the first entry) and never reads the rest of the chain, so a file
// loads the same with and without it.
//
//   header word 4 (directory limit)  = the payload's offset
//   "NALBI_ErrMsg" entry, next entry = the metadata entry's offset
//   metadata entry:  name QDF_METADATA_SECTION, first record = payload offset,
//                    next entry = the directory limit (the chain ends),
//                    count block: 1, payload size, 0
//   payload: the QDF_META_* offsets below
#ifndef TRAMOLE_TOOLS_QDF_METADATA_H
#define TRAMOLE_TOOLS_QDF_METADATA_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#define QDF_METADATA_SECTION "NALBI_QdfMeta"
#define QDF_META_MAGIC_TEXT "QDFMETA"  // 7 letters and a zero byte

enum {
  QDF_META_MAGIC = 0,          // 8 bytes: QDF_META_MAGIC_TEXT with its zero
  QDF_META_VERSION = 8,        // 4: layout version of the payload, QDF_META_LAYOUT
  QDF_META_SIZE_FIELD = 12,    // 4: bytes of the payload, this header included
  QDF_META_CODEPAGE = 16,      // 4: ANSI code page of the texts; 0 when they went in as the sources gave them
  QDF_META_LANGUAGE = 20,      // 32: the .po Language (pt_BR), zero-terminated, zero-filled
  QDF_META_LANGUAGE_SIZE = 32,
  QDF_META_TOOL = 52,          // 32: "qdf 1.2.3", zero-terminated, zero-filled
  QDF_META_TOOL_SIZE = 32,
  QDF_META_SHA256 = 84,        // 32: SHA-256 of the sources' bytes, in the order given
  QDF_META_SHA256_SIZE = 32,
  QDF_META_PAYLOAD_SIZE = 116,

  QDF_META_LAYOUT = 1,

  // The metadata entry's count block: the payload count, then its size.
  QDF_META_COUNT_PAYLOADS = 0,
  QDF_META_COUNT_SIZE = 4,

  // A chain longer than this is no file qdf wrote; the walk stops.
  QDF_META_MAX_ENTRIES = 64,
};

struct QdfMetadata {
  uint32_t codepage = 0;
  char language[QDF_META_LANGUAGE_SIZE] = {};  // zero-terminated
  char toolVersion[QDF_META_TOOL_SIZE] = {};   // zero-terminated
  uint8_t sourcesSha256[QDF_META_SHA256_SIZE] = {};
  uint32_t entryOffset = 0;    // of the metadata section entry (filled by the reader)
  uint32_t payloadOffset = 0;  // of the payload (filled by the reader)
};

// Reads the metadata of the `size` bytes of a data file into `out`: walks the
// section chain from offset 8 below the directory limit (at most
// QDF_META_MAX_ENTRIES entries, each read checked against the end), takes the
// entry named QDF_METADATA_SECTION and checks its payload (magic, layout,
// size inside the file, both texts terminated inside their fields). Returns
// false, leaving `out` untouched, when there is none or it is malformed.
bool QdfReadMetadata(const uint8_t* data, size_t size, QdfMetadata* out);

// Appends the metadata to a file laid out by LayOutMessageFile: links its
// entry behind the message section at 8 and moves the directory limit behind
// it. Same file and metadata, same bytes.
void AppendMetadata(std::vector<uint8_t>* file, const QdfMetadata& metadata);

// SHA-256, fed in pieces.
struct Sha256 {
  uint32_t state[8];
  uint64_t length = 0;  // bytes fed so far
  uint8_t block[64];
  size_t used = 0;  // bytes waiting in `block`

  Sha256();
  void Update(const void* data, size_t size);
  void Finish(uint8_t digest[32]);
};

#endif

// Sources are read as UTF-8: a file in another charset is decoded whole
// before it is tokenised, so that no byte of a double-byte character (0x5C,
// the backslash, is a trail byte in Shift_JIS, GBK and Big5) can be taken
// for part of the syntax.
#ifndef TRAMOLE_TOOLS_QDF_DECODE_H
#define TRAMOLE_TOOLS_QDF_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tools/qdf/diagnostics.h"
#include "tools/qdf/sourcekind.h"

struct DecodedSource {
  // The whole source as UTF-8, byte-order mark left out: the caller's own
  // bytes when they were UTF-8 already (a large source is not copied), else
  // `converted`.
  const char* data = nullptr;
  size_t size = 0;
  std::string converted;
  std::string charset = "UTF-8";  // what it was read in: a BOM's, the header's, or UTF-8
};

// The source's bytes as UTF-8: by a byte-order mark (UTF-8, UTF-16 LE/BE,
// UTF-32 LE/BE), else for a .po source by its header's charset=, else as
// UTF-8. A source that does not decode gets one error (line, charset and a
// hint) and false.
bool DecodeSource(const char* data, size_t size, SourceKind kind, const std::string& name, DecodedSource* out,
                  Diagnostics* diagnostics);

// The charset= value of a .po header entry, read from the raw bytes (the
// header is ASCII in every charset this concerns); "" when there is none.
// *line is the line it stands on.
std::string PrescanPoCharset(const char* data, size_t size, uint32_t* line);

#endif

// Readers of the two message source formats: gettext .po files and plain
// "KEY = text" files. Both work on a byte buffer and keep no state between
// calls, so that tests and fuzz targets can call them without the CLI.
#ifndef TRAMOLE_TOOLS_QDF_SOURCE_H
#define TRAMOLE_TOOLS_QDF_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/qdf/diagnostics.h"
#include "tools/qdf/sourcekind.h"

// A string as the source spells it, byte for byte. Bytes that came from a
// numeric escape (\x41, \101) are raw: they go into the data file as they
// are, never through code-page conversion. Every byte knows its source line.
// Raw bytes are rare and a string spans few lines, so both are kept as
// lists of where they change rather than a mark per byte.
struct SourceText {
  std::string bytes;
  std::vector<uint32_t> rawAt;  // indices of the raw bytes, ascending
  std::vector<std::pair<uint32_t, uint32_t>> lineFrom;  // (first index, line), ascending

  void Append(char c, bool isRaw, uint32_t line);
  bool IsRaw(size_t index) const;
  uint32_t LineAt(size_t index) const;  // 0 past the end
};

struct SourceMessage {
  SourceText key;
  SourceText text;
  uint32_t line = 0;  // where the entry starts
};

// Parsed messages kept compact: each one is written into blocks of about a
// megabyte as a few variable-length numbers and its bytes, so that a source
// of millions of tiny entries costs little more than its text, and no large
// buffer is ever copied to grow. Read back in order, once.
class PackedMessages {
 public:
  void Add(const SourceMessage& m);
  size_t size() const { return count_; }
  // The next message, in the order added; false past the last one. Each
  // block is freed once read through.
  bool TakeNext(SourceMessage* m);
  void Clear();

 private:
  std::vector<std::string> blocks_;
  size_t count_ = 0;
  size_t readBlock_ = 0, readAt_ = 0;
};

struct ParsedSource {
  std::string name;                // file name used in diagnostics
  std::string charset = "UTF-8";   // the file was read in (a BOM's, the header's); the literal bytes are UTF-8
  std::string codepage;            // the .po header's X-Codepage value, as written ("" when none)
  std::string header;              // the .po header entry's msgstr ("" when none)
  std::vector<SourceMessage> messages;
  // Set before parsing to get the messages in `packed` instead of `messages`:
  // for a build, which reads each one once.
  bool pack = false;
  PackedMessages packed;
  // Entries of a .po source as msgfmt --statistics counts them (the header,
  // obsolete entries and entries without msgctxt aside).
  uint32_t translated = 0, fuzzy = 0, untranslated = 0;
};

struct PoOptions {
  // Take the translation of entries flagged "fuzzy"; without it their msgid
  // (the English text) stands in, as gettext does at run time, with a warning.
  bool useFuzzy = false;
};

// gettext .po: msgctxt is the key, msgstr the text. The whole file is
// decoded to UTF-8 first, by a byte-order mark or the header entry's
// charset (decode.h). Returns false when an error was reported.
bool ParsePoSource(const char* data, size_t size, const std::string& name, const PoOptions& options,
                   ParsedSource* out, Diagnostics* diagnostics);

// Plain source: "KEY = text" lines, '#' comment lines, C escapes. Its
// literal bytes are UTF-8, or UTF-16 or UTF-32 after a byte-order mark.
// Returns false when an error was reported.
bool ParseKvSource(const char* data, size_t size, const std::string& name, ParsedSource* out,
                   Diagnostics* diagnostics);

// The value of the header field `name` ("Language", "X-Codepage") in a .po
// header entry's msgstr, spaces around it removed; "" when there is none.
std::string PoHeaderField(const std::string& header, const std::string& name);

// .po and .pot files are gettext sources; everything else is plain.
SourceKind SourceKindOf(const std::string& path);

#endif

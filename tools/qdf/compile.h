// From parsed sources to the bytes of a message data file.
#ifndef TRAMOLE_TOOLS_QDF_COMPILE_H
#define TRAMOLE_TOOLS_QDF_COMPILE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/qdf/diagnostics.h"
#include "tools/qdf/source.h"

struct CompileOptions {
  uint32_t codepage = 0;  // ANSI code page of the host; 0 copies the bytes as they are
  // False when a source had errors: what it lacks says nothing about the
  // file, so no note or warning on missing entries is made.
  bool sourcesComplete = true;
};

// A message as it goes into the file.
struct Message {
  std::string key;
  std::string text;
};

// Converted messages as the file's strings area holds them: each key and
// text followed by a zero byte, in blocks of about a megabyte, so that
// millions of tiny messages cost little more than their bytes.
struct MessageStrings {
  std::vector<std::string> blocks;  // whole messages; one larger than a block has its own
  size_t count = 0;
  uint64_t bytes = 0;  // of all blocks

  // Appends one message; false (nothing added) when its key or text holds a
  // zero byte, which would end it early.
  bool Add(const Message& m);
  // Calls `each` with every key and text, in order.
  void ForEach(void (*each)(const char* key, size_t keySize, const char* text, size_t textSize, void* context),
               void* context) const;
};

// Whether a key can fill an entry at all: not empty and under 128 characters.
bool KeyCanMatch(const std::string& key);

// Index of the table entry that `key` fills, or -1: the library's own rule
// (ErrMsgEntryForKey), for keys that can match at all and hold no zero byte.
int TableEntryForKey(const std::string& key);

// Why a key that fills nothing may have been meant otherwise ("" when no idea).
std::string KeyHint(const std::string& key);

// Converts the sources' messages, in order, and checks them the way the
// library will read them. Returns false when an error was reported; `out`
// then holds what could be converted.
bool CompileMessages(const std::vector<ParsedSource>& sources, const CompileOptions& options,
                     std::vector<Message>* out, Diagnostics* diagnostics);

// The same for sources parsed with `pack` set (or not): each message is read
// once and freed, and the converted ones go into `out` compactly.
bool CompileMessageStrings(std::vector<ParsedSource>* sources, const CompileOptions& options, MessageStrings* out,
                           Diagnostics* diagnostics);

// The file layout: header (word 0 zero, directory limit 72), the section
// entry "NALBI_ErrMsg" at 8 with its count block, the 16-byte records in
// order at 72, then each record's key and text. Same messages, same bytes.
// Keys must hold no zero byte; lengths are the caller's concern.
// `spare` bytes of room are kept behind it, so that AppendMetadata does not
// move a large file.
std::vector<uint8_t> LayOutMessageFile(const std::vector<Message>& messages, size_t spare = 0);

// The same bytes from compact messages, whose blocks are freed as they are
// copied in (`strings` is left empty).
std::vector<uint8_t> LayOutMessageFile(MessageStrings* strings, size_t spare = 0);

#endif

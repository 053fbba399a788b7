/*
 * Writes the pieces of a test message data file into a growable byte image, little-endian, and can
 * lay out a whole well-formed file in one pass. BuildMessageFile first works out every offset into
 * the QdfLayout: the chained entries, then one fixed-size record per message, then each key and
 * text packed back to back. It then writes the header, the entries, the records and the strings at
 * those offsets through QdfImage's Put helpers, and each helper grows the image with zeros as
 * needed. TypicalMessages supplies the usual message set.
 */
#include "tests/support/qdf_builder.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

void QdfImage::Reserve(uint32_t end) {
  if (bytes.size() < end) bytes.resize(end, 0);
}

void QdfImage::Put32(uint32_t at, uint32_t value) {
  // Stored least significant byte first, so 0x01020304 becomes the bytes 04 03 02 01.
  uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
  PutBytes(at, b, 4);
}

void QdfImage::PutBytes(uint32_t at, const void* data, size_t size) {
  // The image grows before the copy, so a write past the current end lands in zero-filled space:
  // writing at 100 into a 40-byte image leaves bytes 40..99 zero.
  Reserve(at + (uint32_t)size);
  if (size) memcpy(bytes.data() + at, data, size);
}

void QdfImage::PutString(uint32_t at, const std::string& text) {
  PutBytes(at, text.c_str(), text.size() + 1);
}

void QdfImage::Header(uint32_t directoryLimit, uint32_t first) {
  Put32(0, first);
  Put32(QDF_HEADER_DIRECTORY_LIMIT, directoryLimit);
}

void QdfImage::Entry(uint32_t at, const std::string& name, uint32_t firstRecord, uint32_t nextEntry,
                     uint32_t count) {
  // The entry and its count block are zeroed together. A name shorter than the name field is
  // zero-padded; a longer one is cut to the field's size and gets no terminator.
  uint8_t entry[QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE] = {};
  memcpy(entry + QDF_ENTRY_NAME, name.data(), std::min(name.size(), (size_t)QDF_ENTRY_NAME_SIZE));
  PutBytes(at, entry, sizeof entry);
  Put32(at + QDF_ENTRY_FIRST_RECORD, firstRecord);
  Put32(at + QDF_ENTRY_NEXT_ENTRY, nextEntry);
  Put32(at + QDF_ENTRY_SIZE, count);
}

void QdfImage::Record(uint32_t at, uint32_t keyOffset, uint32_t textOffset, uint32_t nextRecord) {
  Put32(at + QDF_RECORD_KEY, keyOffset);
  Put32(at + QDF_RECORD_TEXT, textOffset);
  Put32(at + QDF_RECORD_TEXT + 4, 0);  // the word no reader looks at
  Put32(at + QDF_RECORD_NEXT, nextRecord);
}

QdfImage BuildMessageFile(const std::vector<QdfMessage>& messages, QdfLayout* layout,
                          const std::vector<std::string>& before, const std::string& section) {
  QdfLayout local;
  // Writes into the caller's layout when one is given, else into a local one. Either way it is
  // reset first, so a reused layout keeps nothing from an earlier build.
  QdfLayout& l = layout ? *layout : local;
  l = QdfLayout();
  const uint32_t entrySpan = QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE;
  uint32_t entryCount = (uint32_t)before.size() + 1;
  // The `before` entries come first and the message section is always the last entry; each entry
  // with its count block takes entrySpan bytes.
  for (uint32_t i = 0; i < entryCount; ++i) l.entries.push_back(QDF_FIRST_ENTRY + i * entrySpan);
  l.section = l.entries.back();
  // The directory limit is the byte just past the last entry's count block, and the first record
  // starts exactly there.
  uint32_t limit = QDF_FIRST_ENTRY + entryCount * entrySpan;
  uint32_t at = limit;
  // All records are placed before any string, so record i sits at limit + i * QDF_RECORD_SIZE, and
  // `at` ends on the first key's offset.
  for (size_t i = 0; i < messages.size(); ++i, at += QDF_RECORD_SIZE) l.records.push_back(at);
  for (const QdfMessage& m : messages) {
    l.keys.push_back(at);
    at += (uint32_t)m.key.size() + 1;
    l.texts.push_back(at);
    at += (uint32_t)m.text.size() + 1;
  }

  QdfImage image;
  image.Header(limit);
  for (uint32_t i = 0; i + 1 < entryCount; ++i)
    image.Entry(l.entries[i], before[i], 0, l.entries[i + 1], 0);
  // With no messages the section's first record and its count are both 0. Its next-entry link is
  // the directory limit itself.
  image.Entry(l.section, section, l.records.empty() ? 0 : l.records[0], limit,
              (uint32_t)messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    // The last record's next link is 0, which ends the record chain.
    uint32_t next = i + 1 < messages.size() ? l.records[i + 1] : 0;
    image.Record(l.records[i], l.keys[i], l.texts[i], next);
    image.PutString(l.keys[i], messages[i].key);
    image.PutString(l.texts[i], messages[i].text);
  }
  return image;
}

std::vector<QdfMessage> TypicalMessages() {
  std::vector<QdfMessage> messages;
  for (int i = 0; i < 16; ++i) {
    char key[16];
    snprintf(key, sizeof key, "ERMSG_%02d", i);
    messages.push_back({key, "Message number " + std::to_string(i) + " from the data file."});
  }
  messages.push_back({"ERMSG_XX", "An unexpected error occurred."});
  return messages;
}

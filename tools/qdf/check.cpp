#include "tools/qdf/check.h"

#include <stdio.h>
#include <string.h>

#include <set>
#include <utility>

#include "messages/messages.h"
#include "tools/qdf/compile.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/textcode.h"

namespace {

// A walk follows at most this many records; a file of realistic size holds
// a few dozen, and the chain cannot hold more distinct records than bytes.
const size_t kMaxRecords = 1u << 20;
const size_t kMaxEntries = 1u << 16;
const size_t kMaxPeek = 4096;

std::string Offset(uint64_t at) {
  char text[48];
  snprintf(text, sizeof text, "%llu (0x%llx)", (unsigned long long)at, (unsigned long long)at);
  return text;
}

std::string Quoted(const std::string& bytes) { return "\"" + EscapeC(bytes, ESCAPE_BYTES) + "\""; }

struct StringRead {
  StringState state = STRING_OK;
  std::string value;  // what DataFileReadString placed, or empty
};

// Reads the string at `offset` the library's way, and tells why it reads so.
StringRead ReadStringAt(DataFile* file, uint32_t offset) {
  StringRead r;
  char scratch[QDF_MAX_STRING];
  memset(scratch, 0, sizeof scratch);
  uint32_t got = DataFileReadAt(file, scratch, QDF_MAX_STRING, offset);
  if (got == DATAFILE_READ_FAILED) r.state = STRING_READ_FAILED;
  else if (got == 0) r.state = STRING_OUTSIDE_FILE;
  else if (memchr(scratch, 0, got)) r.state = STRING_OK;
  else r.state = got < QDF_MAX_STRING ? STRING_AT_END : STRING_TOO_LONG;
  char placed[QDF_MAX_STRING];
  if (DataFileReadString(file, offset, placed)) r.value = placed;
  return r;
}

bool NameMatches(const std::string& name) {
  return name.size() == sizeof ERRMSG_SECTION - 1 &&
         OsStrnicmp(name.c_str(), ERRMSG_SECTION, name.size()) == 0;
}

void LoadWithLibrary(DataFile* file, std::vector<TableEntryInfo>* table) {
  // The table is the library's one global: start and end it empty.
  FreeErrorMessages();
  ReadErrMsgSection(file);
  table->clear();
  for (int i = 0; ErrMsgTable[i].key[0] != '\0'; ++i) {
    TableEntryInfo e;
    e.key = ErrMsgTable[i].key;
    e.loaded = ErrMsgTable[i].text != 0;
    if (e.loaded) e.text.assign(ErrMsgTable[i].text, strnlen(ErrMsgTable[i].text, ERRMSG_TEXT_SIZE));
    table->push_back(e);
  }
  FreeErrorMessages();
}

// Offsets the walk has been at: a bit for each byte of the file, a set for
// the few beyond it, so that a chain of a million records costs an eighth
// of the file rather than a map entry each.
class OffsetSet {
 public:
  explicit OffsetSet(uint32_t size) : bits_((size_t(size) + 7) / 8, 0), size_(size) {}
  bool Has(uint32_t at) const { return at < size_ ? (bits_[at >> 3] >> (at & 7)) & 1 : beyond_.count(at) != 0; }
  void Insert(uint32_t at) {
    if (at < size_) bits_[at >> 3] = (uint8_t)(bits_[at >> 3] | (1u << (at & 7)));
    else beyond_.insert(at);
  }

 private:
  std::vector<uint8_t> bits_;
  uint32_t size_;
  std::set<uint32_t> beyond_;
};

// What every step of the walk shares: the file, the report it fills, and
// where its findings go, each naming what it is about.
class WalkState {
 public:
  WalkState(DataFile* f, CheckReport* report, CheckVisitor* visitor) : file(f), r(*report), visitor_(visitor) {}

  DataFile* file;
  CheckReport& r;

  static FindingSubject Whole() { return FindingSubject(); }
  static FindingSubject About(FindingSubject::Kind kind, size_t index) {
    FindingSubject s;
    s.kind = kind;
    s.index = index;
    return s;
  }
  // The entry read last: the one whose link leads on.
  FindingSubject LastEntry() const {
    return r.sections.empty() ? Whole() : About(FindingSubject::SECTION_ENTRY, r.sections.size() - 1);
  }
  FindingSubject MessageSection() const {
    for (size_t i = 0; i < r.sections.size(); ++i)
      if ((int64_t)r.sections[i].offset == r.section && !r.sections[i].afterSection)
        return About(FindingSubject::SECTION_ENTRY, i);
    return Whole();
  }
  // The record read last, or the section when none is.
  FindingSubject LastRecord() const {
    return r.recordsRead ? About(FindingSubject::RECORD, r.recordsRead - 1) : MessageSection();
  }

  // Hands a finding on, about `about`.
  void Add(const FindingSubject& about, Severity severity, const char* id, int64_t at, const std::string& text) {
    Diagnostic d;
    d.severity = severity;
    d.id = id;
    d.file = r.file;
    d.offset = at;
    d.message = text;
    if (about.kind == FindingSubject::SECTION_ENTRY) r.sections[about.index].findings.push_back(made_);
    ++made_;
    if (visitor_) visitor_->Finding(d, about);
  }
  void Error(const FindingSubject& about, const char* id, int64_t at, const std::string& text) {
    Add(about, SEVERITY_ERROR, id, at, text);
  }
  void Warning(const FindingSubject& about, const char* id, int64_t at, const std::string& text) {
    Add(about, SEVERITY_WARNING, id, at, text);
  }
  void Note(const FindingSubject& about, const char* id, int64_t at, const std::string& text) {
    Add(about, SEVERITY_NOTE, id, at, text);
  }

  // Hands a record on, read and judged.
  void HandOn(const RecordInfo& record, size_t index) {
    if (visitor_) visitor_->Record(record, index);
  }

 private:
  CheckVisitor* visitor_;
  size_t made_ = 0;  // findings made so far
};

// The library's directory walk: from the first entry along the chain to the
// message section, and the entries it never reads, each saying what it finds.
class DirectoryWalk {
 public:
  explicit DirectoryWalk(WalkState* state) : w_(*state) {}

  // The library's directory walk, with the reasons.
  void FindSection() {
    ReadHeader();
    std::set<uint32_t> seen;
    uint32_t at = QDF_FIRST_ENTRY;
    for (size_t hops = 0;; ++hops) {
      if (hops == kMaxEntries) {
        w_.Error(w_.LastEntry(), "too-many-entries", at,
                 "the directory chain goes on past " + std::to_string(kMaxEntries) + " entries; the walk stops here");
        noSection_ = "the walk gave up";
        return;
      }
      SectionEntryInfo info;
      uint32_t got = ReadEntry(at, &info);
      if (got == DATAFILE_READ_FAILED || got < QDF_ENTRY_SIZE) return EntryUnreadable(at, got);
      seen.insert(at);
      FindingSubject entry = Visit(info);
      if (info.matches) return TakeSection(entry, info);
      if (!FollowNext(entry, info, seen)) return;
      at = info.next;
    }
  }

  // Entries behind the message section are never read: a second section of
  // the same name there is dead.
  void LookBehindSection() {
    std::set<uint32_t> seen;
    uint32_t at = w_.r.sections.back().next;
    seen.insert((uint32_t)w_.r.section);
    for (size_t hops = 0; hops < kMaxPeek && at < w_.r.directoryLimit && seen.insert(at).second; ++hops) {
      SectionEntryInfo info;
      if (ReadEntry(at, &info) != QDF_ENTRY_SIZE) return;
      info.afterSection = true;
      FindingSubject entry = Visit(info);
      if (info.matches)
        w_.Warning(entry, "shadowed-section", at,
                   "a second message section; the library stops at the one at " + Offset((uint64_t)w_.r.section) +
                       " and never reads this one");
      at = info.next;
    }
  }

  // Why the library finds no section, once FindSection found none.
  const std::string& NoSection() const { return noSection_; }

 private:
  // Reads a whole section entry; 0 when fewer than 52 bytes lie there.
  uint32_t ReadEntry(uint32_t at, SectionEntryInfo* info) {
    uint8_t entry[QDF_ENTRY_SIZE];
    memset(entry, 0, QDF_ENTRY_SIZE);
    uint32_t got = DataFileReadAt(w_.file, entry, QDF_ENTRY_SIZE, at);
    if (got == DATAFILE_READ_FAILED) return DATAFILE_READ_FAILED;
    info->offset = at;
    size_t length = 0;
    while (length < QDF_ENTRY_NAME_SIZE && entry[length]) ++length;
    info->name.assign(reinterpret_cast<const char*>(entry), length);
    info->firstRecord = QdfGet32(entry + QDF_ENTRY_FIRST_RECORD);
    info->next = QdfGet32(entry + QDF_ENTRY_NEXT_ENTRY);
    info->matches = NameMatches(info->name);
    return got;
  }

  // Adds an entry to the walk's list; what is found about it names it.
  FindingSubject Visit(const SectionEntryInfo& info) {
    w_.r.sections.push_back(info);
    return w_.LastEntry();
  }

  // The chain past the directory limit is never read; a message section
  // there explains why none is found.
  void PeekBeyondLimit(uint32_t at) {
    std::set<uint32_t> seen;
    for (size_t hops = 0; hops < kMaxPeek && seen.insert(at).second; ++hops) {
      SectionEntryInfo info;
      if (ReadEntry(at, &info) != QDF_ENTRY_SIZE) return;
      if (info.matches) {
        info.beyondLimit = true;
        FindingSubject entry = Visit(info);
        w_.Error(entry, "section-beyond-limit", at,
                 "section entry \"" + EscapeC(info.name, ESCAPE_BYTES) + "\" lies at or beyond the directory limit " +
                     std::to_string(w_.r.directoryLimit) + ": the library never takes it");
        noSection_ = "its entry lies beyond the directory limit";
        return;
      }
      at = info.next;
    }
  }

  void ReadHeader() {
    uint8_t header[QDF_HEADER_SIZE];
    memset(header, 0, sizeof header);
    if (DataFileReadAt(w_.file, header, QDF_HEADER_SIZE, 0) == DATAFILE_READ_FAILED)
      w_.Error(w_.Whole(), "read-failed", 0, "the header cannot be read");
    w_.r.headerWord0 = QdfGet32(header);
    w_.r.directoryLimit = QdfGet32(header + QDF_HEADER_DIRECTORY_LIMIT);
  }

  // An entry that cannot be read whole ends the walk; says why. The entry
  // whose link leads here, if any, is what the finding is about.
  void EntryUnreadable(uint32_t at, uint32_t got) {
    const FindingSubject from = w_.LastEntry();
    if (got == DATAFILE_READ_FAILED) {
      w_.Error(from, "read-failed", at, "the section entry cannot be read");
      noSection_ = "a read failed";
    } else if (at == QDF_FIRST_ENTRY) {
      noSection_ = "the file is " + std::to_string(w_.r.size) + " bytes, too short for a section entry at 8";
    } else {
      w_.Error(from, "directory-leaves-file", at,
               got ? "section entry cut off by the end of the file (" + std::to_string(got) + " of 52 bytes)"
                   : "the directory chain leads past the end of the file");
      noSection_ = "the directory chain leaves the file";
    }
  }

  // The entry named like the message section: taken unless it lies beyond the limit.
  void TakeSection(const FindingSubject& entry, const SectionEntryInfo& info) {
    const uint32_t at = info.offset;
    if (at >= w_.r.directoryLimit) {
      w_.r.sections[entry.index].beyondLimit = true;
      w_.Error(entry, "section-beyond-limit", at,
               "section entry lies at or beyond the directory limit " + std::to_string(w_.r.directoryLimit) +
                   ": the library does not take it");
      noSection_ = "its entry lies beyond the directory limit";
      return;
    }
    if (info.name != ERRMSG_SECTION)
      w_.Note(entry, "section-case", at, "section name " + Quoted(info.name) + " differs in case; it is found");
    w_.r.section = at;
  }

  // Whether the walk goes on from `info` to its next entry; says why not.
  bool FollowNext(const FindingSubject& entry, const SectionEntryInfo& info, const std::set<uint32_t>& seen) {
    if (info.next >= w_.r.directoryLimit) {
      noSection_ = "no entry of that name in the directory chain";
      PeekBeyondLimit(info.next);
      return false;
    }
    if (seen.count(info.next)) {
      w_.Error(entry, "directory-cycle", info.offset,
               "the directory chain cycles: this entry leads back to the entry at " + Offset(info.next));
      noSection_ = "the directory chain cycles before it";
      return false;
    }
    return true;
  }

  WalkState& w_;
  std::string noSection_;
};

// The library's record walk: `count` passes along the chain, each record
// read once, judged, handed on and forgotten but for what later records and
// the table need.
class RecordWalk {
 public:
  explicit RecordWalk(WalkState* state) : w_(*state) {
    for (int64_t& at : filledAt_) at = -1;
  }

  // The library's record walk: `count` passes along the chain, each record
  // once, each handed to the visitor and then forgotten.
  void WalkRecords() {
    ReadSectionCount();
    OffsetSet seen(w_.r.size);
    bool chainEnded = false;
    bool stopped = false;
    uint32_t at = w_.r.firstRecord;
    RecordInfo rec;
    for (uint64_t i = 0; i < w_.r.count; ++i) {
      if (i > 0) at = lastNext_;
      if (!MayRead(i, at, chainEnded, seen)) {
        stopped = true;
        break;
      }
      const FindingSubject self = w_.About(FindingSubject::RECORD, w_.r.recordsRead);
      rec = RecordInfo();
      ReadRecord(self, at, chainEnded, &rec);
      if (!chainEnded && (at == 0 || rec.bytes == 0)) {
        chainEnded = true;
        rec.pastChainEnd = true;
        ReportChainEnd(i, at);
      }
      seen.Insert(at);
      Judge(self, &rec);
      w_.HandOn(rec, w_.r.recordsRead);
      ++w_.r.recordsRead;
      lastRecord_ = rec.offset;
      lastNext_ = rec.next;
    }
    w_.r.lastNext = lastNext_;
    if (stopped || chainEnded || w_.r.count == 0) {
      if (w_.r.count == 0 && w_.r.firstRecord != 0) CountBelowChain(w_.r.firstRecord, &seen, true);
      return;
    }
    CountBelowChain(lastNext_, &seen, false);
  }

  // The offset of the record that fills `entry`, or -1; its text.
  int64_t FilledAt(size_t entry) const { return entry < ERRMSG_ENTRIES ? filledAt_[entry] : -1; }
  const std::string& FilledText(size_t entry) const { return filledText_[entry]; }

 private:
  void ReadRecord(const FindingSubject& about, uint32_t at, bool pastChainEnd, RecordInfo* rec) {
    uint8_t bytes[QDF_RECORD_SIZE];
    memset(bytes, 0, sizeof bytes);
    uint32_t got = DataFileReadAt(w_.file, bytes, QDF_RECORD_SIZE, at);
    rec->offset = at;
    rec->bytes = got == DATAFILE_READ_FAILED ? 0 : got;
    rec->keyOffset = QdfGet32(bytes + QDF_RECORD_KEY);
    rec->textOffset = QdfGet32(bytes + QDF_RECORD_TEXT);
    rec->next = QdfGet32(bytes + QDF_RECORD_NEXT);
    rec->pastChainEnd = pastChainEnd;
    StringRead key = ReadStringAt(w_.file, rec->keyOffset);
    rec->keyState = key.state;
    rec->key.swap(key.value);
    StringRead text = ReadStringAt(w_.file, rec->textOffset);
    rec->textState = text.state;
    rec->text.swap(text.value);
    if (got == DATAFILE_READ_FAILED && !pastChainEnd) w_.Error(about, "read-failed", at, "the record cannot be read");
  }

  // Why a key that cannot match fills nothing.
  void ReportUnusableKey(const FindingSubject& about, const RecordInfo& rec) {
    switch (rec.keyState) {
      case STRING_TOO_LONG:
        w_.Warning(
            about, "key-too-long", rec.keyOffset,
            "key of the record at " + Offset(rec.offset) + " has no zero byte within 290 bytes: it fills nothing");
        break;
      case STRING_OUTSIDE_FILE:
        w_.Error(about, "key-outside-file", rec.offset,
                 "key offset " + Offset(rec.keyOffset) + " lies past the end of the file: the key reads as empty");
        break;
      case STRING_READ_FAILED: w_.Error(about, "read-failed", rec.keyOffset, "the key cannot be read"); break;
      default:
        if (rec.key.empty())
          w_.Warning(about, "empty-key", rec.offset,
                     "record with an empty key at " + Offset(rec.keyOffset) + ": it fills nothing");
        else
          w_.Warning(about, "key-too-long", rec.keyOffset,
                     "key of " + std::to_string(rec.key.size()) + " characters; keys over 127 match nothing");
    }
  }

  // What is wrong with the text a record puts into its entry.
  void ReportFilledText(const FindingSubject& about, const RecordInfo& rec, const char* tableKey) {
    std::string what = std::string("text of ") + tableKey;
    switch (rec.textState) {
      case STRING_TOO_LONG:
        w_.Error(about, "text-too-long", rec.textOffset,
                 what + " has no zero byte within 290 bytes: the library loads an empty text, not the fallback");
        break;
      case STRING_OUTSIDE_FILE:
        w_.Error(about, "text-outside-file", rec.offset,
                 what + " at " + Offset(rec.textOffset) + " lies past the end of the file: it loads as an empty text");
        break;
      case STRING_READ_FAILED: w_.Error(about, "read-failed", rec.textOffset, what + " cannot be read"); break;
      case STRING_AT_END:
        w_.Warning(about, "text-unterminated", rec.textOffset, what + " has no zero byte; the end of the file ends it");
        break;
      default:
        if (rec.text.empty())
          w_.Warning(about, "empty-text", rec.textOffset, what + " is empty: the code shows nothing, not the fallback");
    }
  }

  // The record fills its entry.
  void Fill(const FindingSubject& about, RecordInfo* rec) {
    const char* tableKey = ErrMsgTable[rec->entry].key;
    rec->fate = FATE_FILLS;
    filledAt_[rec->entry] = rec->offset;
    filledText_[rec->entry] = rec->text;
    if (rec->pastChainEnd)
      w_.Error(about, "beyond-chain-fills", rec->offset,
               "the record, read only because the count runs past the chain, fills " + std::string(tableKey));
    if (rec->key != tableKey)
      w_.Note(about, "key-case", rec->offset,
              "key " + Quoted(rec->key) + " fills " + tableKey + " (case does not matter)");
    ReportFilledText(about, *rec, tableKey);
  }

  // What the record does to the table; findings on the way.
  void Judge(const FindingSubject& about, RecordInfo* rec) {
    const int64_t at = rec->offset;
    const bool quiet = rec->pastChainEnd;  // garbage: only a fill is worth saying
    if (!quiet && rec->bytes > 0 && rec->bytes < QDF_RECORD_SIZE)
      w_.Error(about, "record-cut", at,
               "record cut off by the end of the file (" + std::to_string(rec->bytes) +
                   " of 16 bytes); the rest reads as zero");
    rec->fate = FATE_NO_ENTRY;
    if (!KeyCanMatch(rec->key)) {
      if (!quiet) ReportUnusableKey(about, *rec);
      return;
    }
    rec->entry = TableEntryForKey(rec->key);
    if (rec->entry < 0) {
      if (quiet) return;
      std::string hint = KeyHint(rec->key);
      w_.Warning(about, "key-fills-nothing", at,
                 "key " + Quoted(rec->key) + " fills no table entry" + (hint.empty() ? "" : ": " + hint));
      return;
    }
    if (filledAt_[rec->entry] >= 0) {
      rec->fate = FATE_DUPLICATE;
      if (quiet) return;
      w_.Warning(about, "duplicate-key", at,
                 "key " + Quoted(rec->key) + " repeats the record at " + Offset((uint64_t)filledAt_[rec->entry]) +
                     ", whose text stays");
      return;
    }
    Fill(about, rec);
  }

  // The section's first-record offset and record count.
  void ReadSectionCount() {
    const uint32_t section = (uint32_t)w_.r.section;
    uint8_t entry[QDF_ENTRY_SIZE];
    memset(entry, 0, sizeof entry);
    DataFileReadAt(w_.file, entry, QDF_ENTRY_SIZE, section);
    uint8_t countBlock[QDF_COUNT_BLOCK_SIZE];
    memset(countBlock, 0, sizeof countBlock);
    uint32_t got = DataFileReadAt(w_.file, countBlock, QDF_COUNT_BLOCK_SIZE, section + QDF_ENTRY_SIZE);
    if (got == DATAFILE_READ_FAILED) got = 0;
    w_.r.count = QdfGet32(countBlock);
    w_.r.firstRecord = QdfGet32(entry + QDF_ENTRY_FIRST_RECORD);
    if (got < 4)
      w_.Warning(w_.MessageSection(), "count-cut", section + QDF_ENTRY_SIZE,
                 "the record count is cut off by the end of the file (" + std::to_string(got) +
                     " of 4 bytes); it reads as " + std::to_string(w_.r.count));
  }

  // The `i`-th pass reached offset 0 or the file's end before the count ran
  // out; the link that ends the chain is the previous record's (or the section's).
  void ReportChainEnd(uint64_t i, uint32_t at) {
    const FindingSubject link = w_.LastRecord();
    const int64_t where = i == 0 ? w_.r.section : (int64_t)lastRecord_;
    std::string from = i == 0 ? std::string("the section's first-record offset")
                              : "the next-record offset of the record at " + Offset(lastRecord_);
    if (at == 0)
      w_.Error(link, "count-exceeds-chain", where,
               "record count " + std::to_string(w_.r.count) + " but the chain ends after " + std::to_string(i) +
                   " records: " + from + " is 0, so the library reads the file's first 16 bytes as a record");
    else
      w_.Error(link, "chain-leaves-file", where,
               from + " names " + Offset(at) + ", past the end of the file (record count " +
                   std::to_string(w_.r.count) + ", " + std::to_string(i) + " read)");
  }

  // Whether the walk may read a record at `at` as its `i`-th; says why not.
  bool MayRead(uint64_t i, uint32_t at, bool chainEnded, const OffsetSet& seen) {
    if (seen.Has(at)) {
      if (!chainEnded)
        w_.Error(w_.LastRecord(), "record-cycle", lastRecord_,
                 "the record chain cycles: this record leads back to the record at " + Offset(at) + " after " +
                     std::to_string(i) + " of " + std::to_string(w_.r.count) + " records");
      return false;
    }
    if (w_.r.recordsRead == kMaxRecords) {
      w_.Error(w_.LastRecord(), "too-many-records", at,
               "the walk stops after " + std::to_string(kMaxRecords) + " records");
      return false;
    }
    return true;
  }

  // Records that the chain still names after `count` passes: never read.
  void CountBelowChain(uint32_t at, OffsetSet* seen, bool fromSection) {
    uint32_t unread = 0;
    uint32_t first = at;
    std::string lost;
    bool wouldFill[ERRMSG_ENTRIES] = {};
    for (size_t hops = 0; hops < kMaxPeek && at != 0 && !seen->Has(at); ++hops) {
      uint8_t bytes[QDF_RECORD_SIZE];
      memset(bytes, 0, sizeof bytes);
      if (DataFileReadAt(w_.file, bytes, QDF_RECORD_SIZE, at) != QDF_RECORD_SIZE) break;
      StringRead key = ReadStringAt(w_.file, QdfGet32(bytes + QDF_RECORD_KEY));
      if (!KeyCanMatch(key.value)) break;
      seen->Insert(at);
      ++unread;
      int entry = TableEntryForKey(key.value);
      if (entry >= 0 && filledAt_[entry] < 0 && !wouldFill[entry]) {
        wouldFill[entry] = true;
        lost += std::string(lost.empty() ? "" : ", ") + ErrMsgTable[entry].key;
      }
      at = QdfGet32(bytes + QDF_RECORD_NEXT);
    }
    if (!unread) return;
    w_.r.unreadRecords = unread;
    const FindingSubject about = fromSection ? w_.MessageSection() : w_.LastRecord();
    std::string text = "record count " + std::to_string(w_.r.count) +
                       " but the chain goes on: " + std::to_string(unread) + " more record(s) from " + Offset(first) +
                       " are never read";
    int64_t where = fromSection ? w_.r.section : (int64_t)lastRecord_;
    if (lost.empty()) w_.Warning(about, "count-below-chain", where, text);
    else w_.Error(about, "count-below-chain", where, text + "; " + lost + " stay(s) without text");
  }

  WalkState& w_;
  int64_t filledAt_[ERRMSG_ENTRIES];        // offset of the record that fills each entry, or -1
  std::string filledText_[ERRMSG_ENTRIES];  // and its text
  uint32_t lastRecord_ = 0, lastNext_ = 0;  // offset and next link of the record read last
};

// ---- what the loaded table means ----

// What the walk expects must be what the library did.
void CompareWithLibrary(WalkState& w, const RecordWalk& walk) {
  static const std::string kNoText;
  for (size_t i = 0; i < w.r.table.size(); ++i) {
    TableEntryInfo& e = w.r.table[i];
    int64_t by = w.r.section >= 0 ? walk.FilledAt(i) : -1;
    if (by >= 0) e.record = by;
    bool expected = by >= 0;
    const std::string& expectedText = by >= 0 ? walk.FilledText(i) : kNoText;
    if (e.loaded != expected || e.text != expectedText)
      w.Error(w.Whole(), "library-disagrees", -1,
              "the library loaded " + (e.loaded ? Quoted(e.text) : std::string("nothing")) + " for " + e.key +
                  ", the tool's walk expected " + (expected ? Quoted(expectedText) : std::string("nothing")));
  }
}

// What the loaded table means for the codes.
void JudgeTable(WalkState& w, const std::string& noSection) {
  if (w.r.section < 0) {
    w.Error(w.Whole(), "no-section", -1,
            std::string("no section \"") + ERRMSG_SECTION + "\" (" + noSection +
                "): the library loads no text and every code shows an empty text");
    return;
  }
  bool any = false;
  for (const TableEntryInfo& e : w.r.table) any = any || e.loaded;
  if (!any) {
    w.Error(w.MessageSection(), "nothing-loads", w.r.section,
            "the message section loads no text: every code shows an empty text");
    return;
  }
  if (!w.r.table[ERRMSG_FALLBACK].loaded)
    w.Warning(w.Whole(), "no-fallback", -1, "no ERMSG_XX: codes without a text of their own show an empty text");
  std::string missing;
  for (int i = 0; i < ERRMSG_NUMBERED; ++i)
    if (!w.r.table[(size_t)i].loaded) missing += std::string(missing.empty() ? "" : ", ") + w.r.table[(size_t)i].key;
  if (!missing.empty())
    w.Note(w.Whole(), "missing-entries", -1,
           "no text for " + missing + ": those codes show the " +
               (w.r.table[ERRMSG_FALLBACK].loaded ? "ERMSG_XX" : "empty") + " text");
}

// The whole walk, step by step.
void Walk(DataFile* file, CheckReport* report, CheckVisitor* visitor) {
  WalkState state(file, report, visitor);
  DirectoryWalk directory(&state);
  RecordWalk records(&state);
  directory.FindSection();
  if (report->section >= 0) {
    directory.LookBehindSection();
    records.WalkRecords();
  }
  LoadWithLibrary(file, &report->table);
  CompareWithLibrary(state, records);
  JudgeTable(state, directory.NoSection());
}

// Keeps every record and finding in the report, each finding listed under
// the entry or record it is about.
class Collector : public CheckVisitor {
 public:
  explicit Collector(CheckReport* report) : r_(*report) {}
  void Record(const RecordInfo& record, size_t) override {
    r_.records.push_back(record);
    r_.records.back().findings.swap(pending_);
    pending_.clear();
  }
  void Finding(const Diagnostic& finding, const FindingSubject& about) override {
    const size_t index = r_.findings.items.size();
    r_.findings.items.push_back(finding);
    if (about.kind != FindingSubject::RECORD) return;
    if (about.index < r_.records.size()) r_.records[about.index].findings.push_back(index);
    else pending_.push_back(index);  // about the record being read
  }

 private:
  CheckReport& r_;
  std::vector<size_t> pending_;
};

// Keeps only the count of the findings, by severity.
class FindingCounter : public CheckVisitor {
 public:
  explicit FindingCounter(Diagnostics* findings) : findings_(*findings) {}
  void Finding(const Diagnostic& finding, const FindingSubject&) override { findings_.Tally(finding.severity); }

 private:
  Diagnostics& findings_;
};

}  // namespace

void WalkDataFile(DataFile* file, const std::string& name, CheckReport* r, CheckVisitor* visitor) {
  r->file = name;
  r->opened = true;
  r->size = file->size;
  if (file->image) r->hasMetadata = QdfReadMetadata(file->image, file->size, &r->metadata);
  Walk(file, r, visitor);
}

CheckReport CheckOpenDataFile(DataFile* file, const std::string& name) {
  CheckReport r;
  Collector collector(&r);
  WalkDataFile(file, name, &r, &collector);
  return r;
}

void StoredCheck::Replay(CheckVisitor* visitor) const {
  const CheckReport& r = report_;
  std::vector<FindingSubject> about(r.findings.items.size());
  for (size_t i = 0; i < r.sections.size(); ++i)
    for (size_t f : r.sections[i].findings)
      if (f < about.size()) about[f].kind = FindingSubject::SECTION_ENTRY, about[f].index = i;
  for (size_t i = 0; i < r.records.size(); ++i) {
    for (size_t f : r.records[i].findings)
      if (f < about.size()) about[f].kind = FindingSubject::RECORD, about[f].index = i;
    visitor->Record(r.records[i], i);
  }
  for (size_t f = 0; f < r.findings.items.size(); ++f) visitor->Finding(r.findings.items[f], about[f]);
}

namespace {

// Sets the report up as for a file that cannot be checked at all.
void RefuseTooLarge(CheckReport* r, const std::string& name) {
  r->file = name;
  r->findings.AddAtLine(SEVERITY_ERROR, "too-large", name, 0, "a data file holds at most 4 GiB");
}

}  // namespace

StreamedCheck::StreamedCheck(const std::string& name) { report_.file = name; }

StreamedCheck::StreamedCheck(std::string&& bytes, const std::string& name) : bytes_(std::move(bytes)) {
  report_.file = name;
  if (bytes_.size() > 0xFFFFFFFFu) {
    RefuseTooLarge(&report_, name);
    return;
  }
  walked_ = true;
  DataFile file;
  DataFileWrapImage(&file, reinterpret_cast<const uint8_t*>(bytes_.data()), (uint32_t)bytes_.size());
  FindingCounter counter(&report_.findings);
  WalkDataFile(&file, name, &report_, &counter);
}

void StreamedCheck::Replay(CheckVisitor* visitor) const {
  if (walked_) {
    CheckReport again;
    DataFile file;
    DataFileWrapImage(&file, reinterpret_cast<const uint8_t*>(bytes_.data()), (uint32_t)bytes_.size());
    WalkDataFile(&file, report_.file, &again, visitor);
  }
  // Those added after the walk (a code page mismatch, texts not decoded) are about the file.
  for (const Diagnostic& d : report_.findings.items) visitor->Finding(d, FindingSubject());
}

CheckReport CheckDataFile(const std::string& path) {
  DataFile* file = DataFileOpen(path.c_str());
  if (!file) {
    CheckReport r;
    r.file = path;
    r.findings.AddAtLine(SEVERITY_ERROR, "open-failed", path, 0, "cannot open the file");
    return r;
  }
  CheckReport r = CheckOpenDataFile(file, path);
  DataFileClose(file);
  return r;
}

CheckReport CheckDataBytes(const uint8_t* data, size_t size, const std::string& name) {
  if (size > 0xFFFFFFFFu) {
    CheckReport r;
    r.file = name;
    r.findings.AddAtLine(SEVERITY_ERROR, "too-large", name, 0, "a data file holds at most 4 GiB");
    return r;
  }
  DataFile file;
  DataFileWrapImage(&file, data, (uint32_t)size);
  return CheckOpenDataFile(&file, name);
}

std::vector<TableEntryInfo> LoadedTable(const uint8_t* data, size_t size) {
  std::vector<TableEntryInfo> table;
  if (size > 0xFFFFFFFFu) return table;
  DataFile file;
  DataFileWrapImage(&file, data, (uint32_t)size);
  LoadWithLibrary(&file, &table);
  return table;
}

// ---- the recorded code page -------------------------------------------------

uint32_t DisplayCodepage(CheckReport* r, uint32_t given) {
  if (!r->hasMetadata || !r->metadata.codepage) return given;
  const uint32_t recorded = r->metadata.codepage;
  if (given && given != recorded) {
    std::string language = r->metadata.language[0] ? std::string(" for language ") + r->metadata.language : "";
    r->findings.AddAtOffset(SEVERITY_ERROR, "codepage-mismatch", r->file, r->metadata.payloadOffset,
                            "--codepage " + std::to_string(given) + " but the file records code page " +
                                std::to_string(recorded) + language + ": a host in code page " +
                                std::to_string(given) + " shows its non-ASCII texts garbled");
  }
  return given ? given : recorded;
}

std::string DescribeMetadata(const CheckReport& r) {
  if (!r.hasMetadata) return "no recorded code page (no " QDF_METADATA_SECTION " section: built by hand or by an older qdf)";
  const QdfMetadata& m = r.metadata;
  std::string out = m.codepage ? "code page " + std::to_string(m.codepage)
                               : std::string("no code page (the texts went in as the sources gave their bytes)");
  if (m.language[0]) out += std::string(", language ") + m.language;
  if (m.toolVersion[0]) out += std::string(", built by ") + m.toolVersion;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : m.sourcesSha256) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return out + ", sources' SHA-256 " + hex;
}

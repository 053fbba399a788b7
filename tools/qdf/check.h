// What the library makes of a message data file, and everything it would
// silently ignore or get wrong. The file is read only through the library's
// DataFile operations; what loads is learned by running the library's own
// ReadErrMsgSection and reading its table. The tool's own walk, which finds
// the reasons, is bounded and checks every read against the file's end.
#ifndef TRAMOLE_TOOLS_QDF_CHECK_H
#define TRAMOLE_TOOLS_QDF_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "tools/qdf/diagnostics.h"
#include "tools/qdf/metadata.h"

// How a string at an offset reads.
enum StringState {
  STRING_OK,            // a zero byte ends it
  STRING_AT_END,        // no zero byte, but the end of the file ends it (fewer than 290 bytes)
  STRING_OUTSIDE_FILE,  // the offset lies at or past the end: it reads as empty
  STRING_TOO_LONG,      // no zero byte among 290: the library refuses it
  STRING_READ_FAILED,
};

enum RecordFate {
  FATE_FILLS,      // gives its entry the text
  FATE_DUPLICATE,  // its entry has a text from an earlier record
  FATE_NO_ENTRY,   // its key fills nothing
};

struct SectionEntryInfo {
  uint32_t offset = 0;
  std::string name;  // up to its first zero byte or the end of the 32-byte field
  uint32_t firstRecord = 0;
  uint32_t next = 0;
  bool matches = false;       // "NALBI_ErrMsg" but for case
  bool beyondLimit = false;   // at or past the directory limit: never taken
  bool afterSection = false;  // behind the message section in the chain: never read
  // The findings about this entry, by their place in the walk's order (in
  // CheckReport::findings.items when the check keeps them).
  std::vector<size_t> findings;
};

struct RecordInfo {
  uint32_t offset = 0;
  uint32_t bytes = 0;  // of the 16 that lie inside the file
  uint32_t keyOffset = 0, textOffset = 0, next = 0;
  StringState keyState = STRING_OK;
  std::string key;  // as the library uses it: empty when it cannot be read
  StringState textState = STRING_OK;
  std::string text;  // as DataFileReadString places it: empty when refused
  RecordFate fate = FATE_NO_ENTRY;
  int entry = -1;             // table entry it fills or repeats
  bool pastChainEnd = false;  // read only because the count runs past the chain
  // Indices in CheckReport::findings.items of those about this record; only
  // a check that keeps its records fills them (the walk passes none).
  std::vector<size_t> findings;
};

struct TableEntryInfo {
  std::string key;
  bool loaded = false;
  std::string text;
  int64_t record = -1;  // offset of the record that filled it
};

struct CheckReport {
  std::string file;
  bool opened = false;
  uint32_t size = 0;
  uint32_t headerWord0 = 0;
  uint32_t directoryLimit = 0;
  std::vector<SectionEntryInfo> sections;  // in chain order
  int64_t section = -1;                    // offset of the message section, -1 when none
  uint32_t firstRecord = 0;
  uint32_t count = 0;
  uint32_t recordsRead = 0;         // how many records the library reads, each once
  std::vector<RecordInfo> records;  // those records, when the check keeps them (CheckDataBytes and kin)
  uint32_t lastNext = 0;            // the next-record offset of the record read last
  uint32_t unreadRecords = 0;       // the chain goes on past the count by these
  std::vector<TableEntryInfo> table;  // the 17 entries as the library loaded them
  bool hasMetadata = false;           // qdf build's record (code page, language, ...) is there
  QdfMetadata metadata;
  // Every finding, when the check keeps them; a StreamedCheck only counts
  // the walk's and keeps those added after it.
  Diagnostics findings;

  int ExitCode() const { return findings.ExitCode(); }
};

// What a finding is about: the file as a whole, a section entry (its index
// in CheckReport::sections) or a record (its index in the walk's order).
struct FindingSubject {
  enum Kind { WHOLE_FILE, SECTION_ENTRY, RECORD };
  Kind kind = WHOLE_FILE;
  size_t index = 0;
};

// Told of each record and each finding as the walk meets them. The findings
// about a record come before the record itself.
class CheckVisitor {
 public:
  virtual ~CheckVisitor() {}
  virtual void Record(const RecordInfo& record, size_t index) {
    (void)record;
    (void)index;
  }
  virtual void Finding(const Diagnostic& finding, const FindingSubject& about) {
    (void)finding;
    (void)about;
  }
};

// A check that can give its records and findings again, in the walk's
// order (records in order, findings in order; how the two interleave is not
// promised). Report() holds everything else.
class CheckReplay {
 public:
  virtual ~CheckReplay() {}
  virtual const CheckReport& Report() const = 0;
  virtual void Replay(CheckVisitor* visitor) const = 0;
};

// A report that holds its records and findings.
class StoredCheck : public CheckReplay {
 public:
  explicit StoredCheck(const CheckReport& report) : report_(report) {}
  const CheckReport& Report() const override { return report_; }
  void Replay(CheckVisitor* visitor) const override;

 private:
  const CheckReport& report_;
};

// A check of a file's bytes that keeps none of its records or findings, so
// that it costs a fraction of the file: its report holds the rest and the
// findings' count by severity; Replay walks the bytes again. Findings added
// to MutableReport()->findings afterwards come after the walk's.
class StreamedCheck : public CheckReplay {
 public:
  // Takes the file's bytes and walks them; `name` names the file in findings.
  StreamedCheck(std::string&& bytes, const std::string& name);
  // A file that could not be read: not opened, nothing to walk (the caller
  // adds the finding that says why).
  explicit StreamedCheck(const std::string& name);
  const CheckReport& Report() const override { return report_; }
  CheckReport* MutableReport() { return &report_; }
  void Replay(CheckVisitor* visitor) const override;

 private:
  std::string bytes_;
  bool walked_ = false;
  CheckReport report_;
};

// Walks an open file the way the library reads it: fills everything of
// `report` but its records and findings, which go to `visitor` (none: they
// are dropped) as the walk meets them. Nothing per record is kept.
void WalkDataFile(DataFile* file, const std::string& name, CheckReport* report, CheckVisitor* visitor);

// The file at `path`, opened with DataFileOpen.
CheckReport CheckDataFile(const std::string& path);
// A file's bytes, read in the library's image mode; `name` names it in findings.
CheckReport CheckDataBytes(const uint8_t* data, size_t size, const std::string& name);
// The table the library loads from a file's bytes, with no walk or findings.
std::vector<TableEntryInfo> LoadedTable(const uint8_t* data, size_t size);
// A file already open; it stays open.
CheckReport CheckOpenDataFile(DataFile* file, const std::string& name);

// The code page to show texts in: `given` (--codepage) when set, else the
// one the file records. A given one that contradicts the recorded one is an
// error naming both (`codepage-mismatch`). Returns the code page, 0 for none.
uint32_t DisplayCodepage(CheckReport* report, uint32_t given);

// "code page 1251, language ru, built by qdf 1.0.0, sources' SHA-256 ..." or
// why the file records no code page.
std::string DescribeMetadata(const CheckReport& report);

#endif

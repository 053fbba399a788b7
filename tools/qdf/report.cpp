// The reports of a check: the text for people and the JSON for machines.
#include <stdio.h>

#include "messages/messages.h"
#include "tools/qdf/report.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/textcode.h"

// A code page of 0 skips decoding, and so does one that cannot decode every byte exactly: either
// way the raw bytes are escaped instead, so the display never holds a partly decoded text.
std::string DisplayText(const std::string& bytes, uint32_t codepage) {
  std::string decoded;
  if (codepage && DecodeExactly(codepage, bytes, &decoded)) return EscapeC(decoded, ESCAPE_UTF8);
  return EscapeC(bytes, ESCAPE_BYTES);
}

bool WarnIfNotDecoded(Diagnostics* d, const std::string& file, int64_t record, const std::string& key,
                      const char* part, const std::string& bytes, uint32_t codepage) {
  // With no code page, texts are shown as escaped bytes on purpose, so there is nothing to warn
  // about.
  if (!codepage) return false;
  return WarnNotDecoded(d, file, record, key, part, WhyNotDecoded(codepage, bytes), codepage);
}

bool WarnNotDecoded(Diagnostics* d, const std::string& file, int64_t record, const std::string& key, const char* part,
                    const std::string& why, uint32_t codepage) {
  // An empty `why` means the code page decoded the bytes exactly.
  if (!codepage || why.empty()) return false;
  std::string message = "record " + EscapeC(key, ESCAPE_BYTES) + ": its " + part + " is shown escaped: " + why +
                        "; is " + std::to_string(codepage) + " the code page the file was built for?";
  if (record >= 0) d->AddAtOffset(SEVERITY_WARNING, "not-decoded", file, record, message);
  else d->AddAtLine(SEVERITY_WARNING, "not-decoded", file, 0, message);
  return true;
}

void AddDecodingFindings(CheckReport* r, uint32_t codepage) {
  // Only loaded entries carry a text; the rest are listed as "(no text)" and cannot fail to
  // decode.
  for (const TableEntryInfo& e : r->table)
    if (e.loaded) WarnIfNotDecoded(&r->findings, r->file, e.record, e.key, "text", e.text, codepage);
}

namespace {

const char* StringStateName(StringState s) {
  switch (s) {
    case STRING_OK: return "ok";
    case STRING_AT_END: return "ends-at-end-of-file";
    case STRING_OUTSIDE_FILE: return "outside-file";
    case STRING_TOO_LONG: return "too-long";
    default: return "read-failed";
  }
}

const char* FateName(RecordFate f) {
  switch (f) {
    case FATE_FILLS: return "fills";
    case FATE_DUPLICATE: return "duplicate";
    default: return "fills-nothing";
  }
}

std::string Status(const CheckReport& r) {
  int code = r.ExitCode();
  // ExitCode 2 reads as "errors" and 1 as "warnings"; any other code reads as "clean".
  return code == 2 ? "errors" : code == 1 ? "warnings" : "clean";
}

}  // namespace

namespace {

// What a finding list shows: with quiet, no notes.
bool Shown(const Diagnostic& d, const ReportOptions& o) { return !(o.quiet && d.severity == SEVERITY_NOTE); }

// With quiet, notes count as 0, so the totals agree with the list that Shown filters.
int ShownCount(const CheckReport& r, Severity severity, const ReportOptions& o) {
  return o.quiet && severity == SEVERITY_NOTE ? 0 : r.findings.Count(severity);
}

// A record's `entry`, when not negative, indexes ErrMsgTable and names the slot the record fills.
std::string RecordLine(const RecordInfo& rec) {
  return "    record at " + std::to_string(rec.offset) + ": key \"" + EscapeC(rec.key, ESCAPE_BYTES) + "\" at " +
         std::to_string(rec.keyOffset) + ", text at " + std::to_string(rec.textOffset) + " (" +
         std::to_string(rec.text.size()) + " bytes): " + FateName(rec.fate) +
         (rec.entry >= 0 ? std::string(" ") + ErrMsgTable[rec.entry].key : std::string()) +
         (rec.pastChainEnd ? " (past the chain's end)" : "") + "\n";
}

// Each record, or each finding, as a piece of the output as it comes.
class PieceWriter : public CheckVisitor {
 public:
  // A null piece function makes the writer skip that kind of item, so one replay writes only
  // records or only findings.
  typedef std::string (*RecordPiece)(const RecordInfo& record, size_t index, void* context);
  typedef std::string (*FindingPiece)(const Diagnostic& finding, size_t index, void* context);
  PieceWriter(OutputStream* out, RecordPiece record, FindingPiece finding, const ReportOptions& o, void* context)
      : out_(out), record_(record), finding_(finding), o_(o), context_(context) {}
  void Record(const RecordInfo& record, size_t index) override {
    if (record_) out_->Write(record_(record, index, context_));
  }
  // The index handed on counts shown findings only, not every finding replayed. JsonFinding opens
  // the list on index 0, so a hidden first note must not use that index up.
  void Finding(const Diagnostic& finding, const FindingSubject&) override {
    if (!finding_ || !Shown(finding, o_)) return;
    out_->Write(finding_(finding, shown_++, context_));
  }

 private:
  OutputStream* out_;
  RecordPiece record_;
  FindingPiece finding_;
  const ReportOptions& o_;
  void* context_;
  size_t shown_ = 0;
};

std::string TextRecord(const RecordInfo& rec, size_t, void*) { return RecordLine(rec); }
std::string TextFinding(const Diagnostic& d, size_t, void*) { return "  " + FormatDiagnostic(d) + "\n"; }

}  // namespace

// `head` gathers text and is written out before each replay, because the replay writes its pieces
// straight to `out`. Flushing later would put the header behind the records.
void WriteCheckText(const CheckReplay& check, const ReportOptions& o, OutputStream* out) {
  const CheckReport& r = check.Report();
  std::string head;
  char line[512];
  if (r.opened) {
    head += r.file + ": " + std::to_string(r.size) + " bytes, directory limit " + std::to_string(r.directoryLimit) +
            "\n";
    head += "  recorded: " + DescribeMetadata(r) + "\n";
    // The labels are tried in order: beyond the limit, then qdf's metadata entry, then behind the
    // message section, then the message section itself. Only the first that applies is shown.
    for (const SectionEntryInfo& s : r.sections)
      head += "  section entry at " + std::to_string(s.offset) + ": \"" + EscapeC(s.name, ESCAPE_BYTES) + "\"" +
              (s.beyondLimit ? " (beyond the directory limit)"
               : r.hasMetadata && s.offset == r.metadata.entryOffset ? " (qdf's record of the build, not read)"
               : s.afterSection ? " (behind the message section, not read)"
               : (int64_t)s.offset == r.section ? " <- the message section" : "") + "\n";
    if (r.section >= 0) {
      // The "more never read" part appears only when unreadRecords is nonzero; otherwise %s gets
      // an empty string.
      snprintf(line, sizeof line, "  records: count %u, first at %u, %zu read%s\n", (unsigned)r.count,
               (unsigned)r.firstRecord, (size_t)r.recordsRead,
               r.unreadRecords ? (", " + std::to_string(r.unreadRecords) + " more never read").c_str() : "");
      head += line;
      out->Write(head);
      head.clear();
      PieceWriter records(out, TextRecord, nullptr, o, nullptr);
      check.Replay(&records);
    }
    head += "loaded table:\n";
    for (const TableEntryInfo& e : r.table) {
      if (e.loaded)
        head += "  " + e.key + "  \"" + DisplayText(e.text, o.codepage) + "\"" +
                (e.record >= 0 ? "  (record at " + std::to_string(e.record) + ")" : "") + "\n";
      else
        head += "  " + e.key + "  (no text)\n";
    }
  }
  // These counts follow `quiet`, but the exit code printed below comes from the report and does
  // not.
  const int errors = ShownCount(r, SEVERITY_ERROR, o), warnings = ShownCount(r, SEVERITY_WARNING, o),
            notes = ShownCount(r, SEVERITY_NOTE, o);
  // The "findings:" heading is added only when at least one finding will be listed.
  if (errors + warnings + notes) head += "findings:\n";
  out->Write(head);
  if (errors + warnings + notes) {
    PieceWriter findings(out, nullptr, TextFinding, o, nullptr);
    check.Replay(&findings);
  }
  snprintf(line, sizeof line, "result: %d error(s), %d warning(s), %d note(s): %s (exit %d)\n", errors, warnings,
           notes, Status(r).c_str(), r.ExitCode());
  out->Write(line);
}

std::string FormatCheckText(const CheckReport& r, const ReportOptions& o) {
  std::string text;
  StringOutput out(&text);
  // StoredCheck lets a report that holds its records and findings be replayed like a running
  // check.
  WriteCheckText(StoredCheck(r), o, &out);
  return text;
}

namespace {

const char* Bool(bool b) { return b ? "true" : "false"; }

std::string SectionsJson(const CheckReport& r) {
  std::string sections = "[";
  for (size_t i = 0; i < r.sections.size(); ++i) {
    const SectionEntryInfo& s = r.sections[i];
    // r.section is -1 when there is no message section, so no offset (always at least 0) matches
    // it and every entry gets false.
    sections += std::string(i ? ", " : "") + "{\"offset\": " + std::to_string(s.offset) +
                ", \"name\": " + JsonString(EscapeC(s.name, ESCAPE_BYTES)) +
                ", \"first_record\": " + std::to_string(s.firstRecord) + ", \"next\": " + std::to_string(s.next) +
                ", \"message_section\": " + Bool((int64_t)s.offset == r.section) +
                ", \"beyond_limit\": " + Bool(s.beyondLimit) + ", \"after_section\": " + Bool(s.afterSection) + "}";
  }
  return sections + "]";
}

std::string SectionJson(const CheckReport& r) {
  // JSON null when no message section was found.
  if (r.section < 0) return "null";
  return "{\"offset\": " + std::to_string(r.section) + ", \"first_record\": " + std::to_string(r.firstRecord) +
         ", \"count\": " + std::to_string(r.count) + ", \"records_read\": " + std::to_string(r.recordsRead) +
         ", \"records_unread\": " + std::to_string(r.unreadRecords) + "}";
}

std::string RecordJson(const RecordInfo& rec) {
  return "{\"offset\": " + std::to_string(rec.offset) + ", \"bytes\": " + std::to_string(rec.bytes) +
         ", \"key_offset\": " + std::to_string(rec.keyOffset) +
         ", \"key\": " + JsonString(EscapeC(rec.key, ESCAPE_BYTES)) + ", \"key_hex\": " + JsonString(HexBytes(rec.key)) +
         ", \"key_state\": " + JsonString(StringStateName(rec.keyState)) +
         ", \"text_offset\": " + std::to_string(rec.textOffset) +
         ", \"text_state\": " + JsonString(StringStateName(rec.textState)) +
         ", \"text_length\": " + std::to_string(rec.text.size()) + ", \"next\": " + std::to_string(rec.next) +
         ", \"fate\": " + JsonString(FateName(rec.fate)) + ", \"entry\": " +
         (rec.entry >= 0 ? JsonString(ErrMsgTable[rec.entry].key) : std::string("null")) +
         ", \"past_chain_end\": " + Bool(rec.pastChainEnd) + "}";
}

std::string TableEntryJson(const TableEntryInfo& e, const ReportOptions& o) {
  std::string entry = "{\"key\": " + JsonString(e.key) + ", \"loaded\": " + Bool(e.loaded);
  if (e.loaded)
    entry += ", \"text\": " + JsonString(DisplayText(e.text, o.codepage)) + ", \"text_hex\": " +
             JsonString(HexBytes(e.text)) + ", \"length\": " + std::to_string(e.text.size()) +
             ", \"record\": " + (e.record >= 0 ? std::to_string(e.record) : std::string("null"));
  return entry + "}";
}

std::string MetadataJson(const CheckReport& r) {
  if (!r.hasMetadata) return "null";
  // Each byte becomes two lowercase hex digits, high nibble first: 0xA5 gives "a5", and the 32
  // bytes give 64 characters.
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : r.metadata.sourcesSha256) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return "{\"offset\": " + std::to_string(r.metadata.entryOffset) +
         ", \"codepage\": " + std::to_string(r.metadata.codepage) +
         ", \"language\": " + JsonString(EscapeC(r.metadata.language, ESCAPE_BYTES)) +
         ", \"tool\": " + JsonString(EscapeC(r.metadata.toolVersion, ESCAPE_BYTES)) +
         ", \"sources_sha256\": " + JsonString(hex) + "}";
}

std::string FindingJson(const Diagnostic& d) {
  return "{\"severity\": " + JsonString(SeverityName(d.severity)) + ", \"id\": " + JsonString(d.id) +
         ", \"offset\": " + (d.offset >= 0 ? std::to_string(d.offset) : std::string("null")) +
         ", \"message\": " + JsonString(d.message) + "}";
}

}  // namespace

namespace {

std::string JsonRecord(const RecordInfo& rec, size_t index, void*) {
  // Index 0 opens the list and later items add a comma. For two records the output is "[\n
  // {…},\n    {…}" and the closer from List adds "\n  ]".
  return (index ? ",\n    " : "[\n    ") + RecordJson(rec);
}
std::string JsonFinding(const Diagnostic& d, size_t index, void*) {
  return (index ? ",\n    " : "[\n    ") + FindingJson(d);
}

}  // namespace

void WriteCheckJson(const CheckReplay& check, const ReportOptions& o, OutputStream* out) {
  const CheckReport& r = check.Report();
  std::string j = "{\n";
  // `last` leaves out the trailing comma on the final field of the object.
  auto Field = [&](const std::string& name, const std::string& value, bool last = false) {
    j += "  " + JsonString(name) + ": " + value + (last ? "\n" : ",\n");
  };
  // The lists are written an item a line under the field (or [] when
  // empty), each item as the check is gone through again.
  auto List = [&](const std::string& name, size_t count, bool last) {
    j += "  " + JsonString(name) + ": ";
    out->Write(j);
    j.clear();
    // The closer captures by value, because it runs after `j` has been cleared and while later
    // fields are still unwritten.
    return [count, last, out]() { out->Write(std::string(count ? "\n  ]" : "[]") + (last ? "\n" : ",\n")); };
  };
  Field("file", JsonString(r.file));
  Field("opened", Bool(r.opened));
  Field("size", std::to_string(r.size));
  Field("directory_limit", std::to_string(r.directoryLimit));
  Field("metadata", MetadataJson(r));
  Field("status", JsonString(Status(r)));
  Field("exit_code", std::to_string(r.ExitCode()));
  Field("sections", SectionsJson(r));
  Field("section", SectionJson(r));
  {
    // Records are replayed only when some were read, matching the count that picks "[]" or "]".
    auto end = List("records", r.recordsRead, false);
    PieceWriter records(out, JsonRecord, nullptr, o, nullptr);
    if (r.recordsRead) check.Replay(&records);
    end();
  }
  {
    auto end = List("table", r.table.size(), false);
    // Table entries come from the report directly, not through a replay; the same index rule opens
    // the list with "[".
    for (size_t i = 0; i < r.table.size(); ++i) out->Write((i ? ",\n    " : "[\n    ") + TableEntryJson(r.table[i], o));
    end();
  }
  {
    // The same ShownCount filter as PieceWriter's Shown, so the count that picks "[]" agrees with
    // the findings actually written.
    const size_t shown = (size_t)(ShownCount(r, SEVERITY_ERROR, o) + ShownCount(r, SEVERITY_WARNING, o) +
                                  ShownCount(r, SEVERITY_NOTE, o));
    auto end = List("findings", shown, true);
    PieceWriter findings(out, nullptr, JsonFinding, o, nullptr);
    if (shown) check.Replay(&findings);
    end();
  }
  // `findings` was the last field and wrote its own newline, so only the closing brace remains.
  out->Write("}\n");
}

std::string FormatCheckJson(const CheckReport& r, const ReportOptions& o) {
  std::string json;
  StringOutput out(&json);
  // The JSON counterpart of FormatCheckText: the whole report is collected into one string.
  WriteCheckJson(StoredCheck(r), o, &out);
  return json;
}

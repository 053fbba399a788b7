// Small damaged message files, each showing one finding of `qdf check`.
#include "tests/qdf/fixtures.h"

// The fallback goes first, so the caller's messages start at index 1 in the layout's vectors.
std::vector<QdfMessage> WithFallback(std::vector<QdfMessage> messages) {
  messages.insert(messages.begin(), {"ERMSG_XX", "fallback"});
  return messages;
}

namespace {

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// "ERMSG_XX" = "fallback", then `message`; the finding points at `part` of
// that message: its record, key or text.
Fixture BesideFallback(const QdfMessage& message, std::vector<uint32_t> QdfLayout::*part) {
  QdfLayout l;
  QdfImage image = BuildMessageFile(WithFallback({message}), &l);
  return Fixture{image, (l.*part)[1]};
}

// Each row gives a name, a maker returning the image and the offset the finding points at (zero by
// default), then the finding id and further expectations read by the tests. An empty id marks a
// file that gives no finding.
const FindingCase kFindingList[] = {
    {"clean file", [] { return Fixture{BuildMessageFile(TypicalMessages())}; }, "", 0,
     "ERMSG_XX=An unexpected error occurred.|"},
    {"no message section",
     [] { return Fixture{BuildMessageFile(TypicalMessages(), nullptr, {}, "OTHER_Section")}; }, "no-section", 2, ""},
    {"empty file", [] { return Fixture{QdfImage()}; }, "no-section", 2, ""},
    {"section name in another case",
     [] { return Fixture{BuildMessageFile(TypicalMessages(), nullptr, {}, "nalbi_ERRMSG"), 8}; }, "section-case", 0,
     "ERMSG_00=Message number 0"},
    {"no fallback",
     [] {
       // Drops the last typical message; the row's "ERMSG_15=" expectation shows it held the
       // fallback.
       std::vector<QdfMessage> m = TypicalMessages();
       m.pop_back();
       return Fixture{BuildMessageFile(m)};
     },
     "no-fallback", 1, "ERMSG_15="},
    {"duplicate key, the first wins",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(WithFallback({{"ERMSG_03", "first"}, {"ERMSG_03", "second"}}), &l);
       // Record 0 is the fallback, record 1 the first ERMSG_03, and record 2 the second one, which
       // is shadowed.
       return Fixture{image, l.records[2]};
     },
     "duplicate-key", 1, "ERMSG_03=first|"},
    {"key without the leading zero",
     [] { return BesideFallback({"ERMSG_7", "x"}, &QdfLayout::records); },
     "key-fills-nothing", 1, ""},
    {"numbered key beyond 15",
     [] { return BesideFallback({"ERMSG_16", "x"}, &QdfLayout::records); },
     "key-fills-nothing", 1, ""},
    {"key in another case fills its entry",
     [] { return BesideFallback({"ermsg_05", "x"}, &QdfLayout::records); },
     "key-case", 0, "ERMSG_05=x|"},
    {"text of 290 bytes loads as an empty text",
     [] { return BesideFallback({"ERMSG_00", Repeat('a', 290)}, &QdfLayout::texts); },
     "text-too-long", 2, "ERMSG_00=|"},
    {"text of 289 bytes loads whole",
     [] { return Fixture{BuildMessageFile(WithFallback({{"ERMSG_00", Repeat('a', 289)}}))}; }, "", 0,
     "ERMSG_00=aaaaaaaaaa"},
    {"key of 128 characters",
     [] { return BesideFallback({Repeat('K', 128), "x"}, &QdfLayout::keys); },
     "key-too-long", 1, ""},
    {"key with no zero byte within 290",
     [] { return BesideFallback({Repeat('K', 300), "x"}, &QdfLayout::keys); },
     "key-too-long", 1, ""},
    {"empty key",
     [] { return BesideFallback({"", "x"}, &QdfLayout::records); },
     "empty-key", 1, ""},
    {"empty text",
     [] { return BesideFallback({"ERMSG_01", ""}, &QdfLayout::texts); },
     "empty-text", 1, "ERMSG_01=|"},
    {"count larger than the chain",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(TypicalMessages(), &l);
       // Sets the count word of the section entry to 20, above the typical file's 17 records; the
       // finding points at the last record.
       image.Put32(l.section + QDF_ENTRY_SIZE, 20);
       return Fixture{image, l.records.back()};
     },
     "count-exceeds-chain", 2, "ERMSG_XX=An unexpected error occurred.|"},
    {"count smaller than the chain loses the fallback",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(TypicalMessages(), &l);
       // A count of 16 stops the walk before the 17th record, so records[15] is the last one read.
       image.Put32(l.section + QDF_ENTRY_SIZE, 16);
       return Fixture{image, l.records[15]};
     },
     "count-below-chain", 2, "ERMSG_15="},
    {"count smaller than the chain loses only an unknown key",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(WithFallback({{"OTHER", "x"}}), &l);
       // A count of 1 reads only the fallback, losing OTHER.
       image.Put32(l.section + QDF_ENTRY_SIZE, 1);
       return Fixture{image, l.records[0]};
     },
     "count-below-chain", 1, "ERMSG_XX=fallback|"},
    {"count zero with records behind it",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(TypicalMessages(), &l);
       // No record is read, so the finding points at the section itself.
       image.Put32(l.section + QDF_ENTRY_SIZE, 0);
       return Fixture{image, l.section};
     },
     "count-below-chain", 2, ""},
    {"section without records", [] { return Fixture{BuildMessageFile({}), 8}; }, "nothing-loads", 2, ""},
    {"record pointing at itself",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(WithFallback({{"ERMSG_00", "a"}}), &l);
       // Record 1 links to itself. The count of 5 exceeds the two records, so the walk would come
       // round again.
       image.Put32(l.records[1] + QDF_RECORD_NEXT, l.records[1]);
       image.Put32(l.section + QDF_ENTRY_SIZE, 5);
       return Fixture{image, l.records[1]};
     },
     "record-cycle", 2, "ERMSG_00=a|"},
    {"record chain back to its first record",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(WithFallback({{"ERMSG_00", "a"}, {"ERMSG_01", "b"}}), &l);
       // The last record links back to record 0; the count of 9 exceeds the three records.
       image.Put32(l.records[2] + QDF_RECORD_NEXT, l.records[0]);
       image.Put32(l.section + QDF_ENTRY_SIZE, 9);
       return Fixture{image, l.records[2]};
     },
     "record-cycle", 2, "ERMSG_01=b|"},
    {"record chain leaving the file",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(WithFallback({{"ERMSG_00", "a"}}), &l);
       // The link points far past the file's end.
       image.Put32(l.records[0] + QDF_RECORD_NEXT, 0x100000);
       return Fixture{image, l.records[0]};
     },
     "chain-leaves-file", 2, "ERMSG_XX=fallback|"},
    {"record cut off by the end of the file",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile({{"ERMSG_00", "a"}, {"ERMSG_XX", "x"}}, &l);
       // A cut record is appended at the file's end: only its key and text words are written, and
       // the first record's link is pointed at it.
       uint32_t end = image.Size();
       image.Put32(end, l.keys[1]);
       image.Put32(end + 4, l.texts[1]);
       image.Put32(l.records[0] + QDF_RECORD_NEXT, end);
       return Fixture{image, end};
     },
     "record-cut", 2, "ERMSG_XX=x|"},
    {"key offset outside the file",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(WithFallback({{"ERMSG_00", "a"}}), &l);
       // The record's first word is replaced with an offset far beyond the file.
       image.Put32(l.records[1], 0x7FFFFFFF);
       return Fixture{image, l.records[1]};
     },
     "key-outside-file", 2, "ERMSG_XX=fallback|"},
    {"text offset outside the file",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(WithFallback({{"ERMSG_00", "a"}}), &l);
       // The text offset points 100 bytes past the file's end.
       image.Put32(l.records[1] + QDF_RECORD_TEXT, image.Size() + 100);
       return Fixture{image, l.records[1]};
     },
     "text-outside-file", 2, "ERMSG_00=|"},
    {"text ended by the end of the file",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile({{"ERMSG_XX", "fallback"}}, &l);
       // Drops the file's last byte; the row's id says the last text then runs into the end of the
       // file.
       image.bytes.pop_back();
       return Fixture{image, l.texts[0]};
     },
     "text-unterminated", 1, "ERMSG_XX=fallback|"},
    {"record count cut off by the end of the file",
     [] {
       QdfImage image = BuildMessageFile({{"ERMSG_XX", "x"}});
       // Cut to 62 bytes; the finding is expected at offset 60, where only two bytes are left.
       image.bytes.resize(62);
       return Fixture{image, 60};
     },
     "count-cut", 2, ""},
    {"directory chain cycling before the section",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(TypicalMessages(), &l, {"FIRST"});
       // The FIRST entry links to itself, so the directory walk never reaches the message section.
       image.Put32(l.entries[0] + QDF_ENTRY_NEXT_ENTRY, l.entries[0]);
       return Fixture{image, l.entries[0]};
     },
     "directory-cycle", 2, ""},
    {"directory chain leaving the file",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(TypicalMessages(), &l, {"FIRST"});
       // A limit of 0xFFFFFFFF keeps the limit from stopping the walk; the FIRST entry then links
       // to 20 bytes before the file's end.
       image.Header(0xFFFFFFFF);
       image.Put32(l.entries[0] + QDF_ENTRY_NEXT_ENTRY, image.Size() - 20);
       return Fixture{image, image.Size() - 20};
     },
     "directory-leaves-file", 2, ""},
    {"section at 8 with a directory limit of 8",
     [] {
       QdfImage image = BuildMessageFile(TypicalMessages());
       // The limit equals the section's own offset 8, and the section counts as beyond it.
       image.Header(8);
       return Fixture{image, 8};
     },
     "section-beyond-limit", 2, ""},
    {"section behind the directory limit in the chain",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(TypicalMessages(), &l, {"FIRST"});
       // FIRST comes before the section in the chain, and the limit is set at the section's
       // offset.
       image.Header(l.section);
       return Fixture{image, l.section};
     },
     "section-beyond-limit", 2, ""},
    {"second message section never read",
     [] {
       QdfLayout l;
       QdfImage image = BuildMessageFile(TypicalMessages(), &l, {"FIRST"});
       // Rewrites the FIRST entry as a message section in another case over the same records,
       // ahead of the real section, which is then never read.
       image.Entry(l.entries[0], "NALBI_ErrMsg", l.records[0], l.section, (uint32_t)l.records.size());
       return Fixture{image, l.section};
     },
     "shadowed-section", 1, "ERMSG_XX="},
    {"garbage read past the chain's end fills an entry",
     [] {
       // The pass after the chain's end reads the first 16 bytes of the file
       // as a record; its key offset is header word 0.
       QdfLayout l;
       QdfImage image = BuildMessageFile({{"ERMSG_00", "a"}}, &l);
       // The key string is appended at the file's end; its offset becomes header word 0 through
       // Header's second argument.
       uint32_t key = image.Size();
       image.PutString(key, "ERMSG_XX");
       image.Header(72, key);
       // A count of 2 over a one-record chain forces the one read past the chain's end.
       image.Put32(l.section + QDF_ENTRY_SIZE, 2);
       return Fixture{image, 0};
     },
     "beyond-chain-fills", 2, "ERMSG_XX="},
};

}  // namespace

std::vector<FindingCase> FindingCases() {
  // Copies the table, so each caller gets its own vector.
  return std::vector<FindingCase>(std::begin(kFindingList), std::end(kFindingList));
}

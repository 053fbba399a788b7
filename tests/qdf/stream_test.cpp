// The check that keeps nothing per record: over long record chains it
// reports what the check that keeps everything reports, byte for byte, in
// every format, while its report holds no record and no finding.
#include <gtest/gtest.h>

#include <stdio.h>

#include <functional>

#include "tests/qdf/qdf_test_util.h"
#include "tools/qdf/dot.h"
#include "tools/qdf/dump.h"
#include "tools/qdf/fileio.h"
#include "tools/qdf/report.h"

namespace {

const int kRecords = 10000;

// A chain of kRecords records, keys APP_00000..., with two that fill
// entries; `change` then corrupts what the case is about.
QdfImage LongChain(const std::function<void(QdfImage*, const QdfLayout&)>& change,
                   const char* everyKey = nullptr) {
  std::vector<QdfMessage> messages;
  for (int i = 0; i < kRecords; ++i) {
    char key[16];
    snprintf(key, sizeof key, "APP_%05d", i);
    messages.push_back({everyKey ? everyKey : key, "text"});
  }
  if (!everyKey) {
    messages[2500] = {"ERMSG_03", "three"};
    messages[9000] = {"ermsg_xx", "fallback"};  // a note: key-case
  }
  QdfLayout layout;
  QdfImage image = BuildMessageFile(messages, &layout);
  change(&image, layout);
  return image;
}

// What a case is about: this many findings of the id, the first at the
// offset of the record read as `atRecord`.
struct Finding {
  const char* id;
  size_t atRecord;
  int count;
};

// The report as the program printed it before it streamed: notes taken
// out of the kept findings when quiet.
CheckReport WithoutNotes(CheckReport r) {
  std::vector<Diagnostic> kept;
  for (const Diagnostic& d : r.findings.items)
    if (d.severity != SEVERITY_NOTE) kept.push_back(d);
  r.findings.items.swap(kept);
  return r;
}

std::string Written(const std::function<void(OutputStream*)>& write) {
  std::string text;
  StringOutput out(&text);
  write(&out);
  return text;
}

TEST(QdfStreamedCheck, LongChainsReportAsTheKeptCheckDoes) {
  const struct {
    const char* name;
    QdfImage image;
    uint32_t read;     // records the library reads
    Finding expected;  // what the case is about
  } cases[] = {
      {"the last record leads back into the middle",
       LongChain([](QdfImage* image, const QdfLayout& l) {
         image->Put32(l.records.back() + QDF_RECORD_NEXT, l.records[5000]);
         image->Put32(l.section + QDF_ENTRY_SIZE, 2 * kRecords);
       }),
       kRecords, {"record-cycle", kRecords - 1, 1}},
      {"the count stops short of the chain",
       LongChain([](QdfImage* image, const QdfLayout& l) { image->Put32(l.section + QDF_ENTRY_SIZE, kRecords - 3000); }),
       kRecords - 3000, {"count-below-chain", kRecords - 3001, 1}},
      {"the count runs past the chain's end",
       LongChain([](QdfImage* image, const QdfLayout& l) { image->Put32(l.section + QDF_ENTRY_SIZE, kRecords + 5); }),
       kRecords + 2, {"count-exceeds-chain", kRecords - 1, 1}},
      {"every record repeats one key", LongChain([](QdfImage*, const QdfLayout&) {}, "ERMSG_00"), kRecords,
       {"duplicate-key", 1, kRecords - 1}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t>& bytes = c.image.bytes;
    CheckReport kept = CheckDataBytes(bytes.data(), bytes.size(), "fixture.qdf");
    StreamedCheck streamed(std::string(bytes.begin(), bytes.end()), "fixture.qdf");
    const CheckReport& summary = streamed.Report();

    ASSERT_EQ(kept.records.size(), c.read) << c.name << ": got " << kept.records.size() << " records read, expected "
                                           << c.read;
    int count = 0;
    int64_t first = -1;
    for (const Diagnostic& d : kept.findings.items)
      if (d.id == c.expected.id && count++ == 0) first = d.offset;
    EXPECT_EQ(count, c.expected.count) << c.name << ": got " << count << " " << c.expected.id << ", expected "
                                       << c.expected.count << " among " << FindingIds(kept.findings).substr(0, 200);
    EXPECT_EQ(first, (int64_t)kept.records[c.expected.atRecord].offset)
        << c.name << ": got the first " << c.expected.id << " at " << first << ", expected the record read as "
        << c.expected.atRecord;
    EXPECT_EQ(summary.recordsRead, c.read) << c.name << ": got " << summary.recordsRead << " records counted, expected "
                                           << c.read;
    EXPECT_TRUE(summary.records.empty()) << c.name << ": got " << summary.records.size() << " records kept, expected none";
    EXPECT_TRUE(summary.findings.items.empty())
        << c.name << ": got " << summary.findings.items.size() << " findings kept, expected only their count";
    for (Severity s : {SEVERITY_ERROR, SEVERITY_WARNING, SEVERITY_NOTE})
      EXPECT_EQ(summary.findings.Count(s), kept.findings.Count(s))
          << c.name << ": got " << summary.findings.Count(s) << " " << SeverityName(s) << "s counted, expected "
          << kept.findings.Count(s);

    for (bool quiet : {false, true}) {
      const std::string how = std::string(c.name) + (quiet ? " (quiet)" : "");
      ReportOptions options;
      options.quiet = quiet;
      const CheckReport shown = quiet ? WithoutNotes(kept) : kept;
      std::string text = Written([&](OutputStream* out) { WriteCheckText(streamed, options, out); });
      EXPECT_TRUE(text == FormatCheckText(shown, ReportOptions()))
          << how << ": got another text report than the kept check's, starting " << text.substr(0, 300);
      std::string json = Written([&](OutputStream* out) { WriteCheckJson(streamed, options, out); });
      EXPECT_TRUE(json == FormatCheckJson(shown, ReportOptions())) << how << ": got another JSON report";
      DotOptions dot;
      dot.quiet = quiet;
      EXPECT_EQ(FormatCheckDot(streamed, dot), FormatCheckDot(kept, dot)) << how << ": got another graph";
    }
    for (bool po : {false, true}) {
      DumpOptions options;
      options.po = po;
      bool lossyKept = false, lossyStreamed = false;
      std::string dump = Written([&](OutputStream* out) { WriteDump(streamed, options, out, &lossyStreamed); });
      EXPECT_TRUE(dump == DumpSource(kept, options, &lossyKept)) << c.name << (po ? " (.po)" : "") << ": got another dump";
      EXPECT_EQ(lossyStreamed, lossyKept) << c.name << ": got lossy " << lossyStreamed << ", expected " << lossyKept;
    }
  }
}

// Findings made after the walk (the code page, texts it cannot show) come
// after the walk's, about the file, in every format.
TEST(QdfStreamedCheck, FindingsAddedAfterTheWalkComeLast) {
  QdfImage image = BuildMessageFile({{"ERMSG_00", "Gr\xfc\xdf"}, {"ERMSG_01", "bad \x81"}, {"ERMSG_XX", "x"}});
  CheckReport kept = Check(image);
  StreamedCheck streamed(std::string(image.bytes.begin(), image.bytes.end()), "fixture.qdf");
  AddDecodingFindings(&kept, 1252);
  AddDecodingFindings(streamed.MutableReport(), 1252);
  ASSERT_TRUE(kept.findings.HasId("not-decoded")) << "got no not-decoded warning, expected one for ERMSG_01";
  ReportOptions options;
  options.codepage = 1252;
  std::string text = Written([&](OutputStream* out) { WriteCheckText(streamed, options, out); });
  EXPECT_EQ(text, FormatCheckText(kept, options)) << "got another text report than the kept check's";
  EXPECT_EQ(streamed.Report().ExitCode(), kept.ExitCode())
      << "got exit " << streamed.Report().ExitCode() << ", expected " << kept.ExitCode();
  EXPECT_EQ(FormatCheckDot(streamed, DotOptions()), FormatCheckDot(kept, DotOptions())) << "got another graph";
}

}  // namespace

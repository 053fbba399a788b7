// The build's record in the data file: where it lies, how its reader refuses
// a damaged one, and that the library loads every file the same with it.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "messages/messages.h"
#include "tests/qdf/qdf_test_util.h"
#include "tests/support/modes.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/metadata.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t n) { return HexBytes(std::string(bytes, bytes + n)); }

// Each input is hashed twice, once whole and once in pieces, and both results must equal the
// listed digest.
TEST(QdfSha256, MatchesTheStandardsVectors) {
  const struct {
    const char* name;
    std::string input;
    const char* digest;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    Sha256 whole, pieces;
    whole.Update(c.input.data(), c.input.size());
    // Pieces of 7 bytes do not divide SHA-256's 64-byte block, so pieces straddle block ends and
    // Update must carry the partial block. The last piece takes what is left: "abc" is one piece
    // of min(7, 3 - 0) = 3 bytes. The empty input gives no Update call at all, so Finish alone
    // must produce the empty digest.
    for (size_t at = 0; at < c.input.size(); at += 7) pieces.Update(c.input.data() + at, std::min<size_t>(7, c.input.size() - at));
    uint8_t a[32], b[32];
    whole.Finish(a);
    pieces.Finish(b);
    std::string expected = c.digest;
    EXPECT_EQ(Hex(a, 32), expected) << c.name << ": got this digest, expected the standard's";
    EXPECT_EQ(Hex(b, 32), expected) << c.name << ": got this digest fed in pieces, expected the standard's";
  }
}

// Each field gets a value the reader cannot produce by accident. The hash bytes are i * 7 + 1 (1,
// 8, 15, … 218), all distinct and all within a byte, so a shifted or reordered copy shows up.
QdfMetadata SampleMetadata() {
  QdfMetadata m;
  m.codepage = 1251;
  strcpy(m.language, "ru");
  strcpy(m.toolVersion, "qdf 9.8.7");
  for (int i = 0; i < 32; ++i) m.sourcesSha256[i] = (uint8_t)(i * 7 + 1);
  return m;
}

// Keeps order and duplicates, so the laid-out file holds exactly the given list.
std::vector<Message> AsMessages(const std::vector<QdfMessage>& in) {
  std::vector<Message> out;
  for (const QdfMessage& m : in) out.push_back({m.key, m.text});
  return out;
}

// The file up to the record is LayOutMessageFile of the same messages, which is what the tests
// compare against.
std::vector<uint8_t> WithMetadata(const std::vector<QdfMessage>& messages, const QdfMetadata& m) {
  std::vector<uint8_t> file = LayOutMessageFile(AsMessages(messages));
  AppendMetadata(&file, m);
  return file;
}

TEST(QdfMetadata, ReadsBackWhatWasAppendedAtItsNamedOffsets) {
  const std::vector<uint8_t> plain = LayOutMessageFile(AsMessages(TypicalMessages()));
  const std::vector<uint8_t> file = WithMetadata(TypicalMessages(), SampleMetadata());
  // The record's entry starts where the plain file ended, its count block follows, and the payload
  // comes after both. For a 1000-byte plain file: entry = 1000, payload = 1000 + QDF_ENTRY_SIZE +
  // QDF_COUNT_BLOCK_SIZE.
  const uint32_t entry = (uint32_t)plain.size(), payload = entry + QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE;
  // Nothing may follow the payload.
  ASSERT_EQ(file.size(), payload + (size_t)QDF_META_PAYLOAD_SIZE) << "got this size, expected the plain file + entry + payload";
  // The header's directory limit now points at the payload's start.
  EXPECT_EQ(QdfGet32(&file[QDF_HEADER_DIRECTORY_LIMIT]), payload) << "directory limit";
  // The message section's entry links on to the new entry, which makes it part of the chain.
  EXPECT_EQ(QdfGet32(&file[QDF_FIRST_ENTRY + QDF_ENTRY_NEXT_ENTRY]), entry) << "message section's next entry";
  EXPECT_EQ(QdfGet32(&file[payload + QDF_META_CODEPAGE]), 1251u) << "code page field";
  // Everything the library reads but the two chain words stays as it was.
  std::vector<uint8_t> head(file.begin(), file.begin() + (long)plain.size());
  // Copying the plain file's bytes back into these two 4-byte words means any other changed byte
  // fails the comparison below.
  for (uint32_t at : {(uint32_t)QDF_HEADER_DIRECTORY_LIMIT, (uint32_t)(QDF_FIRST_ENTRY + QDF_ENTRY_NEXT_ENTRY)})
    for (int i = 0; i < 4; ++i) head[at + i] = plain[at + i];
  EXPECT_TRUE(head == plain) << "got other bytes in front of the metadata, expected the plain file's";
  QdfMetadata got;
  // ASSERT, because every check below reads `got`.
  ASSERT_TRUE(QdfReadMetadata(file.data(), file.size(), &got)) << "got no metadata, expected it";
  EXPECT_EQ(got.codepage, 1251u);
  EXPECT_STREQ(got.language, "ru");
  EXPECT_STREQ(got.toolVersion, "qdf 9.8.7");
  EXPECT_EQ(Hex(got.sourcesSha256, 32), Hex(SampleMetadata().sourcesSha256, 32));
  EXPECT_EQ(got.entryOffset, entry);
  EXPECT_EQ(got.payloadOffset, payload);
  QdfMetadata none;
  // With no record appended, the reader must answer false.
  EXPECT_FALSE(QdfReadMetadata(plain.data(), plain.size(), &none)) << "got metadata from a plain file, expected none";
}

// Each damage of one field: the reader refuses the metadata, and reads
// nothing outside the bytes it was given (ASan watches the copies).
TEST(QdfMetadata, RefusesEveryDamagedField) {
  // This is the undamaged file; each case starts from its own copy of it.
  const std::vector<uint8_t> good = WithMetadata(TypicalMessages(), SampleMetadata());
  QdfMetadata at;
  ASSERT_TRUE(QdfReadMetadata(good.data(), good.size(), &at));
  // The offsets are taken from the reader on the good file, so each damage lands on the bytes the
  // reader actually uses.
  const uint32_t entry = at.entryOffset, payload = at.payloadOffset;
  // Writes `value` as four bytes, low byte first: 0x01020304 becomes 04 03 02 01.
  auto Set = [](std::vector<uint8_t>& f, uint32_t where, uint32_t value) {
    for (int i = 0; i < 4; ++i) f[where + i] = (uint8_t)(value >> (8 * i));
  };
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"magic", [&](std::vector<uint8_t>& f) { f[payload + QDF_META_MAGIC] = 'X'; }},
      {"layout version", [&](std::vector<uint8_t>& f) { Set(f, payload + QDF_META_VERSION, 2); }},
      {"size field differs from the count block", [&](std::vector<uint8_t>& f) { Set(f, payload + QDF_META_SIZE_FIELD, 200); }},
      {"payload count", [&](std::vector<uint8_t>& f) { Set(f, entry + QDF_ENTRY_SIZE + QDF_META_COUNT_PAYLOADS, 2); }},
      {"declared size past the end", [&](std::vector<uint8_t>& f) {
         // Both size words get the same value, near 4 GiB and far past the file's end. Because
         // they agree, only the bound against the file's length is left to refuse it.
         Set(f, entry + QDF_ENTRY_SIZE + QDF_META_COUNT_SIZE, 0xFFFFFFF0u);
         Set(f, payload + QDF_META_SIZE_FIELD, 0xFFFFFFF0u);
       }},
      {"declared size below the payload's", [&](std::vector<uint8_t>& f) { Set(f, entry + QDF_ENTRY_SIZE + QDF_META_COUNT_SIZE, 8); }},
      {"payload offset past the end", [&](std::vector<uint8_t>& f) { Set(f, entry + QDF_ENTRY_FIRST_RECORD, 0xFFFFFFFFu); }},
      {"payload offset near the end", [&](std::vector<uint8_t>& f) { Set(f, entry + QDF_ENTRY_FIRST_RECORD, (uint32_t)f.size() - 4); }},
      {"language without its zero", [&](std::vector<uint8_t>& f) { memset(&f[payload + QDF_META_LANGUAGE], 'a', QDF_META_LANGUAGE_SIZE); }},
      {"tool without its zero", [&](std::vector<uint8_t>& f) { memset(&f[payload + QDF_META_TOOL], 'a', QDF_META_TOOL_SIZE); }},
      {"entry name", [&](std::vector<uint8_t>& f) { f[entry + 6] = 'X'; }},
      {"entry name runs on", [&](std::vector<uint8_t>& f) { f[entry + sizeof QDF_METADATA_SECTION - 1] = 'X'; }},
      {"directory limit at the entry", [&](std::vector<uint8_t>& f) { Set(f, QDF_HEADER_DIRECTORY_LIMIT, entry); }},
      {"message section's next loops to itself", [&](std::vector<uint8_t>& f) { Set(f, QDF_FIRST_ENTRY + QDF_ENTRY_NEXT_ENTRY, QDF_FIRST_ENTRY); }},
      {"chain of two looping", [&](std::vector<uint8_t>& f) {
         // The entry is renamed so it is no longer the record's, and its next word points back to
         // the first entry. The chain then cycles through two entries, and the reader must stop
         // and refuse.
         memcpy(&f[entry], "OTHER", 6);
         Set(f, entry + QDF_ENTRY_NEXT_ENTRY, QDF_FIRST_ENTRY);
       }},
      {"cut inside the payload", [&](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }},
      {"cut inside the count block", [&](std::vector<uint8_t>& f) { f.resize(entry + QDF_ENTRY_SIZE + 4); }},
      {"only a header", [&](std::vector<uint8_t>& f) { f.resize(QDF_HEADER_SIZE); }},
      {"shorter than a header", [&](std::vector<uint8_t>& f) { f.resize(3); }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> f = good;
    c.damage(f);
    // The bytes handed over are exactly the file's: a copy of that size.
    std::vector<uint8_t> exact(f.begin(), f.end());
    // A marker value: a refusal must leave `out` exactly as it was, so a reader that writes fields
    // before failing is caught.
    QdfMetadata out = SampleMetadata();
    out.codepage = 77;
    EXPECT_FALSE(QdfReadMetadata(exact.data(), exact.size(), &out)) << c.name << ": got metadata, expected none";
    EXPECT_EQ(out.codepage, 77u) << c.name << ": got `out` changed, expected it untouched";
  }
  QdfMetadata out;
  // No bytes at all must be refused as well.
  EXPECT_FALSE(QdfReadMetadata(nullptr, 0, &out)) << "no bytes: got metadata, expected none";
}

// The library reads the same table, finds the same section and reports the
// same things whether the record is there or not, in every open mode.
class QdfMetadataLoad : public ::testing::TestWithParam<OpenMode> {};

// Starts from reset test hooks and an empty table, loads the file under the armed open mode, and
// renders every code into one string. Freeing and resetting afterwards keeps one load from leaking
// into the next.
std::string LoadedBy(const std::string& path, OpenMode mode) {
  OsTestReset();
  ArmOpenMode(mode);
  FreeErrorMessages();
  LoadErrorMessages(path.c_str());
  std::string table;
  // Codes run from -1 through ERRMSG_NUMBERED inclusive, which is ERRMSG_NUMBERED + 2 texts. Each
  // is escaped and ends in '|', so an empty text still shows as its own field.
  for (int code = -1; code <= ERRMSG_NUMBERED; ++code) table += EscapeC(DALVIRE_GetErrorMsg(code), ESCAPE_BYTES) + "|";
  FreeErrorMessages();
  OsTestReset();
  return table;
}

TEST_P(QdfMetadataLoad, LoadsEveryFileTheSameWithAndWithoutIt) {
  std::string longText(289, 'x');
  const struct {
    const char* name;
    std::vector<QdfMessage> messages;
  } cases[] = {
      {"typical", TypicalMessages()},
      {"none", {}},
      {"fallback only", {{"ERMSG_XX", "only"}}},
      {"longest text last", {{"ERMSG_00", "a"}, {"ERMSG_XX", longText}}},
      {"empty text last", {{"ERMSG_XX", "x"}, {"ERMSG_01", ""}}},
      {"repeated and unknown keys", {{"ERMSG_00", "first"}, {"OTHER", "x"}, {"ERMSG_00", "second"}}},
      {"code-page bytes", {{"ERMSG_00", "\xCD\xE5 \xF3\xE4\xE0\xEB\xEE\xF1\xFC"}, {"ERMSG_XX", "\x82\xA0"}}},
  };
  TempDir dir("qdf-meta");
  for (const auto& c : cases) {
    // The same messages are laid out with and without the record. Each case rewrites the same two
    // file names.
    std::vector<uint8_t> plain = LayOutMessageFile(AsMessages(c.messages));
    std::vector<uint8_t> with = WithMetadata(c.messages, SampleMetadata());
    std::string a = LoadedBy(dir.Write("plain.qdf", plain), GetParam());
    std::string b = LoadedBy(dir.Write("with.qdf", with), GetParam());
    // The table loaded from the file with the record must match the plain file's, string for
    // string.
    EXPECT_EQ(b, a) << c.name << ", " << OpenModeName(GetParam()) << ": got this table with the record, expected the plain file's";
    // The check command's reading must also agree: the same findings and the same section, and
    // only the file with the record reports one.
    CheckReport rp = CheckDataBytes(plain.data(), plain.size(), "f");
    CheckReport rw = CheckDataBytes(with.data(), with.size(), "f");
    EXPECT_EQ(FindingIds(rw.findings), FindingIds(rp.findings)) << c.name << ": got other findings with the record";
    EXPECT_EQ(rw.section, rp.section) << c.name;
    EXPECT_TRUE(rw.hasMetadata) << c.name << ": got no record seen by check, expected it";
  }
}

// Runs the load test once per open mode. The name function gives each run a readable suffix, and
// among the listed values its default branch is reached only by FileReadFails.
INSTANTIATE_TEST_SUITE_P(Modes, QdfMetadataLoad,
                         ::testing::Values(OpenMode::Image, OpenMode::FileNoSize, OpenMode::FileNoMemory,
                                           OpenMode::FileReadFails),
                         [](const ::testing::TestParamInfo<OpenMode>& info) {
                           switch (info.param) {
                             case OpenMode::Image: return std::string("Image");
                             case OpenMode::FileNoSize: return std::string("FileNoSize");
                             case OpenMode::FileNoMemory: return std::string("FileNoMemory");
                             default: return std::string("FileReadFails");
                           }
                         });

// The built file says what it was built from; check, show and dump say it,
// and a --codepage that contradicts it is an error naming both.
TEST(QdfMetadataCli, BuildRecordsAndTheCommandsReportTheCodePage) {
  TempDir dir("qdf-meta-cli");
  // The .po header declares language ru and code page 1251, which the build must copy into its
  // record.
  std::string po = WriteText(dir, "ru.po",
                             "msgid \"\"\nmsgstr \"\"\n\"Language: ru\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                             "\"X-Codepage: 1251\\n\"\n\nmsgctxt \"ERMSG_XX\"\nmsgid \"Failed\"\nmsgstr \"Не удалось\"\n");
  std::string qdf = dir.path() + "/ru.qdf";
  Outcome b = Qdf(dir, "build " + po + " -o " + qdf);
  ASSERT_EQ(b.exitCode, 0) << b.err;
  std::string bytes = ReadFile(qdf);
  QdfMetadata m;
  // ReadFile returns text, so its bytes are reinterpreted for the reader.
  ASSERT_TRUE(QdfReadMetadata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m));
  EXPECT_EQ(m.codepage, 1251u);
  EXPECT_STREQ(m.language, "ru");
  // Only the "qdf " prefix is checked, so the test does not depend on the version number.
  EXPECT_EQ(std::string(m.toolVersion).compare(0, 4, "qdf "), 0) << m.toolVersion;
  // The recorded hash must equal SHA-256 of the single source's bytes exactly as they are on disk.
  Sha256 h;
  std::string source = ReadFile(po);
  h.Update(source.data(), source.size());
  uint8_t digest[32];
  h.Finish(digest);
  EXPECT_EQ(Hex(m.sourcesSha256, 32), Hex(digest, 32)) << "got this SHA-256 recorded, expected the source's";

  const struct {
    const char* name;
    std::string arguments;
    int exitCode;
    const char* stream;  // "out" or "err"
    const char* contains;
  } cases[] = {
      {"check shows the code page", "check " + qdf, 0, "out", "recorded: code page 1251, language ru"},
      {"check decodes in it", "check " + qdf, 0, "out", "\"Не удалось\""},
      {"check json", "check --json " + qdf, 0, "out", "\"metadata\": {\"offset\": "},
      {"check with the same code page", "check --codepage cp1251 " + qdf, 0, "out", "result: 0 error(s)"},
      {"check with another code page", "check --codepage 1252 " + qdf, 2, "out",
       "--codepage 1252 but the file records code page 1251 for language ru"},
      {"show decodes in it", "show " + qdf + " 99", 0, "out", "99: \"Не удалось\""},
      {"show names it", "show " + qdf + " 99", 0, "err", "code page 1251, language ru"},
      {"show with another code page", "show --codepage 1252 " + qdf + " 99", 2, "err", "[codepage-mismatch]"},
      {"dump names it", "dump --po " + qdf, 0, "out", "# Recorded: code page 1251, language ru"},
      {"dump decodes in it", "dump --po " + qdf, 0, "out", "\"X-Codepage: 1251\\n\""},
      {"dump with another code page", "dump --codepage 932 " + qdf, 2, "err", "records code page 1251"},
  };
  // Each case runs qdf once and looks for its text in the stream it names. An exit-code mismatch
  // also prints stderr.
  for (const auto& c : cases) {
    Outcome r = Qdf(dir, c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": got this exit code, expected " << c.exitCode << "\n" << r.err;
    const std::string& text = std::string(c.stream) == "out" ? r.out : r.err;
    EXPECT_NE(text.find(c.contains), std::string::npos)
        << c.name << ": got\n" << text << "expected it to contain " << c.contains;
  }
}

}  // namespace

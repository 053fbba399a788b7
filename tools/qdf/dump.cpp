#include "tools/qdf/dump.h"

#include "tools/qdf/compile.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/report.h"
#include "tools/qdf/textcode.h"

namespace {

bool IsBareKey(const std::string& key) {
  if (key.empty()) return false;
  for (unsigned char c : key)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

// What a code page makes of a string. Records of one file often repeat one
// key and one text, so the last string judged is remembered.
struct Verdict {
  bool known = false;
  uint32_t codepage = 0;
  std::string bytes;
  bool decoded = false;
  std::string utf8;  // when decoded
  std::string why;   // when not, as WhyNotDecoded says it
};

const Verdict& Judge(Verdict* memo, uint32_t codepage, const std::string& bytes) {
  if (!memo->known || memo->codepage != codepage || memo->bytes != bytes) {
    memo->known = true;
    memo->codepage = codepage;
    memo->bytes = bytes;
    memo->utf8.clear();
    memo->decoded = codepage && DecodeExactly(codepage, bytes, &memo->utf8);
    memo->why = memo->decoded || !codepage ? std::string() : WhyNotDecoded(codepage, bytes);
  }
  return *memo;
}

// The body of a string literal for `bytes`: decoded when the code page
// gives exactly these bytes back, escaped byte by byte otherwise.
std::string Literal(const Verdict& v, bool octal) {
  if (v.decoded) return EscapeC(v.utf8, octal ? ESCAPE_UTF8_OCTAL : ESCAPE_UTF8);
  return EscapeC(v.bytes, octal ? ESCAPE_BYTES_OCTAL : ESCAPE_BYTES);
}

struct Verdicts {
  Verdict key, text;
};

// The template's msgid for a record's key: the same bytes, or failing that
// the key that fills the same table entry (the library ignores case).
const std::string* TemplateId(const std::vector<std::pair<std::string, std::string>>& ids, const std::string& key) {
  for (const auto& p : ids)
    if (p.first == key) return &p.second;
  int entry = TableEntryForKey(key);
  if (entry < 0) return nullptr;
  for (const auto& p : ids)
    if (TableEntryForKey(p.first) == entry) return &p.second;
  return nullptr;
}

const char* RefusedWhy(StringState state) {
  switch (state) {
    case STRING_TOO_LONG: return "has no zero byte within 290 bytes";
    case STRING_READ_FAILED: return "cannot be read";
    default: return "";
  }
}

}  // namespace

namespace {

// One record as source lines, or why it cannot be one.
std::string DumpRecord(const RecordInfo& rec, const std::string& file, const DumpOptions& o, Verdicts* memo,
                       bool* lossy) {
  std::string out;
  std::string at = std::to_string(rec.offset);
  if (!KeyCanMatch(rec.key)) {
    // Such a record fills nothing, and a source cannot hold its key.
    if (!rec.key.empty() || rec.keyState == STRING_TOO_LONG) {
      out += "# record at " + at + " left out: its key fills nothing and is too long for a source\n";
      *lossy = true;
    }
    return out;
  }
  const std::string& text = rec.text;
  bool refused = rec.textState == STRING_TOO_LONG || rec.textState == STRING_READ_FAILED;
  if (refused) {
    out += std::string("# record at ") + at + ": its text " + RefusedWhy(rec.textState) +
           "; the library loads an empty text in its place\n";
    *lossy = true;
  }
  const Verdict& keyVerdict = Judge(&memo->key, o.codepage, rec.key);
  const Verdict& textVerdict = Judge(&memo->text, o.codepage, text);
  if (o.codepage) {
    // Escaped bytes build back the same, but a translator reading the dump
    // should know the code page did not fit.
    Diagnostics scratch;
    Diagnostics* findings = o.findings ? o.findings : &scratch;
    bool keyOff = WarnNotDecoded(findings, file, rec.offset, rec.key, "key", keyVerdict.why, o.codepage);
    bool textOff = !refused && WarnNotDecoded(findings, file, rec.offset, rec.key, "text", textVerdict.why, o.codepage);
    if (keyOff || textOff)
      out += "# record at " + at + " (" + EscapeC(rec.key, ESCAPE_BYTES) + "): its " +
             (keyOff && textOff ? "key and text do" : keyOff ? "key does" : "text does") +
             " not decode in code page " + std::to_string(o.codepage) + ": written escaped\n";
  }
  std::string key = Literal(keyVerdict, o.po);
  std::string body = Literal(textVerdict, o.po);
  if (o.po) {
    if (text.empty()) {
      out += "# record at " + at + " (" + EscapeC(rec.key, ESCAPE_BYTES) +
             "): its empty text cannot be written in a .po file, where an empty msgstr means untranslated\n";
      *lossy = true;
      return out;
    }
    std::string id = body;
    if (o.templateIds) {
      const std::string* found = TemplateId(*o.templateIds, rec.key);
      if (found)
        id = EscapeC(*found, ESCAPE_UTF8_OCTAL);
      else
        out += "# record at " + at + " (" + EscapeC(rec.key, ESCAPE_BYTES) + "): not in the template, its text stands as msgid\n";
    }
    out += "\nmsgctxt \"" + key + "\"\nmsgid \"" + id + "\"\nmsgstr \"" + body + "\"\n";
  } else {
    out += (IsBareKey(rec.key) ? rec.key : "\"" + key + "\"") + " = \"" + body + "\"\n";
  }
  return out;
}

// Writes each record as the walk is gone through again.
class RecordDumper : public CheckVisitor {
 public:
  RecordDumper(const std::string& file, const DumpOptions& o, OutputStream* out, bool* lossy)
      : file_(file), o_(o), out_(out), lossy_(lossy) {}
  void Record(const RecordInfo& record, size_t) override {
    std::string piece = DumpRecord(record, file_, o_, &verdicts_, lossy_);
    if (!piece.empty()) out_->Write(piece);
  }

 private:
  const std::string& file_;
  const DumpOptions& o_;
  OutputStream* out_;
  bool* lossy_;
  Verdicts verdicts_;
};

}  // namespace

void WriteDump(const CheckReplay& check, const DumpOptions& o, OutputStream* output, bool* lossy) {
  const CheckReport& r = check.Report();
  *lossy = false;
  std::string out = "# Messages of " + r.file + ", as the library reads them.\n";
  out += "# Recorded: " + DescribeMetadata(r) + ".\n";
  if (o.codepage)
    out += "# Texts decoded from code page " + std::to_string(o.codepage) + ": build with --codepage " +
           std::to_string(o.codepage) + ".\n";
  if (r.section < 0) {
    out += "# The file has no message section: nothing loads.\n";
    *lossy = !r.opened;
  }
  if (o.po)
    out += "\nmsgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n" +
           (o.codepage ? "\"X-Codepage: " + std::to_string(o.codepage) + "\\n\"\n" : std::string()) +
           (r.hasMetadata && r.metadata.language[0]
                ? "\"Language: " + EscapeC(r.metadata.language, ESCAPE_BYTES) + "\\n\"\n"
                : std::string());
  output->Write(out);
  RecordDumper dumper(r.file, o, output, lossy);
  if (r.recordsRead) check.Replay(&dumper);
}

std::string DumpSource(const CheckReport& r, const DumpOptions& o, bool* lossy) {
  std::string text;
  StringOutput out(&text);
  WriteDump(StoredCheck(r), o, &out, lossy);
  return text;
}

#include "tools/qdf/source.h"

#include <string.h>

#include <algorithm>

#include "platform/path.h"
#include "tools/qdf/decode.h"
#include "tools/qdf/escape.h"

void SourceText::Append(char c, bool isRaw, uint32_t line) {
  uint32_t index = (uint32_t)bytes.size();
  bytes += c;
  if (isRaw) rawAt.push_back(index);
  if (lineFrom.empty() || lineFrom.back().second != line) lineFrom.push_back({index, line});
}

bool SourceText::IsRaw(size_t index) const {
  return std::binary_search(rawAt.begin(), rawAt.end(), (uint32_t)index);
}

uint32_t SourceText::LineAt(size_t index) const {
  if (index >= bytes.size() || lineFrom.empty()) return 0;
  auto after = std::upper_bound(lineFrom.begin(), lineFrom.end(), std::make_pair((uint32_t)index, UINT32_MAX));
  return (after - 1)->second;
}

namespace {

// Blocks grow from 64 KiB to 64 MiB: a small source takes little room, and
// a large one gets blocks big enough that the C library maps them on their
// own and gives them back to the system when freed, rather than keeping them
// in a heap that the laid-out file cannot reuse. Room reserved and not yet
// written costs no memory.
size_t PackBlockSize(size_t blocks) { return blocks < 10 ? (size_t)65536 << blocks : (size_t)64 << 20; }

void PutNumber(std::string* out, uint64_t value) {
  while (value >= 0x80) {
    *out += (char)(0x80 | (value & 0x7F));
    value >>= 7;
  }
  *out += (char)value;
}

// A line against the entry's own: zigzag, since a text may start above it.
uint64_t LineDelta(uint32_t line, uint32_t base) {
  int64_t delta = (int64_t)line - (int64_t)base;
  return delta >= 0 ? (uint64_t)delta << 1 : (((uint64_t)(-delta)) << 1) - 1;
}

uint32_t LineFromDelta(uint64_t delta, uint32_t base) {
  int64_t d = (delta & 1) ? -(int64_t)((delta + 1) >> 1) : (int64_t)(delta >> 1);
  return (uint32_t)((int64_t)base + d);
}

// Most texts sit on their entry's line and hold no raw byte: for those, one
// bit of the size says so, and no list follows.
bool IsPlain(const SourceText& t, uint32_t base) {
  if (!t.rawAt.empty()) return false;
  if (t.bytes.empty()) return t.lineFrom.empty();
  return t.lineFrom.size() == 1 && t.lineFrom[0].first == 0 && t.lineFrom[0].second == base;
}

void PutText(std::string* out, const SourceText& t, uint32_t base) {
  bool plain = IsPlain(t, base);
  PutNumber(out, (uint64_t)t.bytes.size() << 1 | plain);
  out->append(t.bytes);
  if (plain) return;
  PutNumber(out, t.rawAt.size());
  uint32_t previous = 0;
  for (uint32_t index : t.rawAt) PutNumber(out, index - previous), previous = index;
  PutNumber(out, t.lineFrom.size());
  previous = 0;
  for (const auto& from : t.lineFrom) {
    PutNumber(out, from.first - previous);
    PutNumber(out, LineDelta(from.second, base));
    previous = from.first;
  }
}

// Reads what PutNumber and PutText wrote, never past `end`.
struct PackReader {
  const char* p;
  const char* end;
  bool ok = true;

  uint64_t Number() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p >= end) break;
      uint8_t byte = (uint8_t)*p++;
      value |= (uint64_t)(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return value;
    }
    ok = false;
    return 0;
  }

  void Text(SourceText* t, uint32_t base) {
    uint64_t first = Number(), size = first >> 1;
    if (!ok || size > (uint64_t)(end - p)) {
      ok = false;
      return;
    }
    t->bytes.assign(p, (size_t)size);
    p += size;
    if (first & 1) {
      if (size) t->lineFrom.push_back({0, base});
      return;
    }
    uint64_t raws = Number();
    uint32_t at = 0;
    for (uint64_t i = 0; ok && i < raws && i <= size; ++i) t->rawAt.push_back(at += (uint32_t)Number());
    uint64_t lines = Number();
    at = 0;
    for (uint64_t i = 0; ok && i < lines && i <= size; ++i) {
      at += (uint32_t)Number();
      t->lineFrom.push_back({at, LineFromDelta(Number(), base)});
    }
    ok = ok && t->rawAt.size() == raws && t->lineFrom.size() == lines;
  }
};

}  // namespace

void PackedMessages::Add(const SourceMessage& m) {
  std::string record;
  PutNumber(&record, m.line);
  PutText(&record, m.key, m.line);
  PutText(&record, m.text, m.line);
  // A record stays in one block; one larger than a block gets its own.
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < record.size()) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(PackBlockSize(blocks_.size() - 1), record.size()));
  }
  blocks_.back() += record;
  ++count_;
}

bool PackedMessages::TakeNext(SourceMessage* m) {
  *m = SourceMessage();
  while (readBlock_ < blocks_.size() && readAt_ >= blocks_[readBlock_].size()) {
    std::string().swap(blocks_[readBlock_++]);
    readAt_ = 0;
  }
  if (readBlock_ >= blocks_.size()) return false;
  const std::string& block = blocks_[readBlock_];
  PackReader r{block.data() + readAt_, block.data() + block.size()};
  m->line = (uint32_t)r.Number();
  r.Text(&m->key, m->line);
  r.Text(&m->text, m->line);
  if (!r.ok) {
    // Only a fault of this file could get here: stop, rather than read on
    // from the middle of a record.
    *m = SourceMessage();
    readBlock_ = blocks_.size();
    return false;
  }
  readAt_ = (size_t)(r.p - block.data());
  return true;
}

void PackedMessages::Clear() {
  std::vector<std::string>().swap(blocks_);
  count_ = readBlock_ = readAt_ = 0;
}

std::string PoHeaderField(const std::string& h, const std::string& name) {
  const std::string field = name + ":";
  for (size_t at = 0; at < h.size();) {
    size_t end = h.find('\n', at);
    if (end == std::string::npos) end = h.size();
    if (end - at >= field.size() && h.compare(at, field.size(), field) == 0) {
      size_t b = at + field.size();
      while (b < end && (h[b] == ' ' || h[b] == '\t' || h[b] == '\r')) ++b;
      size_t e = end;
      while (e > b && (h[e - 1] == ' ' || h[e - 1] == '\t' || h[e - 1] == '\r')) --e;
      return h.substr(b, e - b);
    }
    at = end + 1;
  }
  return "";
}

SourceKind SourceKindOf(const std::string& path) {
  size_t dot = path.find_last_of('.');
  PathParts parts;
  SplitPath(path.c_str(), path.size() + 1, &parts);
  if (dot == std::string::npos || dot < parts.drive + parts.dir) return SOURCE_KV;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == "po" || ext == "pot" ? SOURCE_PO : SOURCE_KV;
}

namespace {

// One line of a source, without its end-of-line characters.
struct Line {
  const char* begin;
  const char* end;
  uint32_t number;
};

// The lines of a source one at a time, so that a source of many short
// lines costs no memory for a list of them. A UTF-8 byte-order mark is not
// part of the first line.
struct LineCursor {
  LineCursor(const char* data, size_t size) : p(data), end(data + size) {
    if (size >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  }
  bool Next(Line* line) {
    if (p >= end) return false;
    const char* eol = static_cast<const char*>(memchr(p, '\n', (size_t)(end - p)));
    const char* lineEnd = eol ? eol : end;
    const char* trimmed = lineEnd;
    if (trimmed > p && trimmed[-1] == '\r') --trimmed;
    *line = {p, trimmed, number++};
    p = eol ? eol + 1 : end;
    return true;
  }
  const char* p;
  const char* end;
  uint32_t number = 1;
};

// How many lines open (after blanks) with `first`, or with anything but a
// comment for '=': a bound on the entries to reserve room for, that a
// source of empty lines does not inflate.
size_t CountLinesOpeningWith(const char* data, size_t size, char first) {
  size_t count = 0;
  LineCursor cursor(data, size);
  Line line;
  while (cursor.Next(&line)) {
    const char* q = line.begin;
    while (q < line.end && (*q == ' ' || *q == '\t')) ++q;
    count += q < line.end && (*q == first || (first == '=' && *q != '#'));
  }
  return count;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one escape behind a backslash at *p (p points past the backslash).
// Returns false with `error` set when it is not a valid escape.
bool ReadEscape(const char*& p, const char* end, uint32_t line, SourceText* out, std::string* error) {
  if (p >= end) {
    *error = "backslash at the end of the line";
    return false;
  }
  char c = *p++;
  switch (c) {
    case 'n': out->Append('\n', false, line); return true;
    case 't': out->Append('\t', false, line); return true;
    case 'r': out->Append('\r', false, line); return true;
    case 'a': out->Append('\a', false, line); return true;
    case 'b': out->Append('\b', false, line); return true;
    case 'f': out->Append('\f', false, line); return true;
    case 'v': out->Append('\v', false, line); return true;
    case '\\': case '"': case '\'': case '?': out->Append(c, false, line); return true;
    case 'x': {
      int value = 0, digits = 0;
      while (digits < 2 && p < end && HexValue(*p) >= 0) value = value * 16 + HexValue(*p++), ++digits;
      if (!digits) {
        *error = "\\x needs one or two hexadecimal digits";
        return false;
      }
      out->Append((char)value, true, line);
      return true;
    }
    default:
      if (c >= '0' && c <= '7') {
        int value = c - '0', digits = 1;
        while (digits < 3 && p < end && *p >= '0' && *p <= '7') value = value * 8 + (*p++ - '0'), ++digits;
        if (value > 255) {
          *error = "octal escape above \\377";
          return false;
        }
        out->Append((char)value, true, line);
        return true;
      }
      *error = std::string("unknown escape \\") + (c >= 0x20 && c < 0x7F ? std::string(1, c) : "?");
      return false;
  }
}

// Reads a double-quoted string starting at *p == '"'. On success p is past
// the closing quote.
bool ReadQuoted(const char*& p, const char* end, uint32_t line, SourceText* out, std::string* error) {
  ++p;
  while (p < end) {
    char c = *p++;
    if (c == '"') return true;
    if (c == '\\') {
      if (!ReadEscape(p, end, line, out, error)) return false;
      continue;
    }
    out->Append(c, false, line);
  }
  *error = "unterminated string: the closing quote is missing";
  return false;
}

// ---- plain "KEY = text" -----------------------------------------------------

bool IsBareKeyChar(char c) { return !IsSpace(c) && c != '=' && c != '"' && c != '\0'; }

}  // namespace

namespace {

// The text behind the '=': a quoted string, or bare to the end of the line
// (spaces around it do not count).
bool ReadKvText(const char* p, const Line& line, SourceText* text, std::string* error) {
  if (p < line.end && *p == '"') {
    if (!ReadQuoted(p, line.end, line.number, text, error)) return false;
    p = SkipSpace(p, line.end);
    if (p < line.end && *p != '#') {
      *error = "unexpected characters after the closing quote";
      return false;
    }
    return true;
  }
  const char* last = line.end;
  while (last > p && IsSpace(last[-1])) --last;
  while (p < last) {
    char c = *p++;
    if (c != '\\') text->Append(c, false, line.number);
    else if (!ReadEscape(p, last, line.number, text, error)) return false;
  }
  return true;
}

// One "KEY = text" line into `message`; false with `error` set when it is not one.
bool ReadKvLine(const char* p, const Line& line, SourceMessage* message, std::string* error) {
  message->line = line.number;
  if (*p == '"') {
    if (!ReadQuoted(p, line.end, line.number, &message->key, error)) return false;
  } else {
    while (p < line.end && IsBareKeyChar(*p)) message->key.Append(*p++, false, line.number);
  }
  p = SkipSpace(p, line.end);
  if (p == line.end || *p != '=') {
    *error = "expected KEY = text, or a '#' comment";
    return false;
  }
  return ReadKvText(SkipSpace(p + 1, line.end), line, &message->text, error);
}

}  // namespace

bool ParseKvSource(const char* data, size_t size, const std::string& name, ParsedSource* out,
                   Diagnostics* diagnostics) {
  out->name = name;
  out->charset = "UTF-8";
  out->codepage.clear();
  out->header.clear();
  out->messages.clear();
  out->packed.Clear();
  DecodedSource decoded;
  if (!DecodeSource(data, size, SOURCE_KV, name, &decoded, diagnostics)) return false;
  out->charset = decoded.charset;
  bool ok = true;
  // At most one message a line that is not blank or a comment; no regrowth of a large source.
  if (!out->pack) out->messages.reserve(CountLinesOpeningWith(decoded.data, decoded.size, '='));
  LineCursor cursor(decoded.data, decoded.size);
  Line line;
  while (cursor.Next(&line)) {
    const char* p = SkipSpace(line.begin, line.end);
    if (p == line.end || *p == '#') continue;
    SourceMessage message;
    std::string error;
    if (!ReadKvLine(p, line, &message, &error)) {
      diagnostics->AddAtLine(SEVERITY_ERROR, "syntax", name, line.number, error);
      ok = false;
      continue;
    }
    if (out->pack) {
      out->packed.Add(message);
      continue;
    }
    message.key.bytes.shrink_to_fit();  // grown a byte at a time: give the slack back
    message.text.bytes.shrink_to_fit();
    out->messages.push_back(std::move(message));
  }
  return ok;
}

// ---- gettext .po ------------------------------------------------------------

namespace {

enum PoField { PO_NONE, PO_CTXT, PO_ID, PO_ID_PLURAL, PO_STR };

struct PoEntry {
  bool started = false;
  bool hasCtxt = false, hasId = false, hasStr = false, plural = false, fuzzy = false;
  uint32_t line = 0, ctxtLine = 0, strLine = 0;
  SourceText ctxt, id, str;
};

struct PoParser {
  PoParser(const std::string& n, const PoOptions& o, ParsedSource* p, Diagnostics* d)
      : name(n), options(o), out(p), diagnostics(d) {}

  const std::string& name;
  const PoOptions& options;
  ParsedSource* out;
  Diagnostics* diagnostics;
  bool ok = true;
  bool headerSeen = false;
  bool pendingFuzzy = false;
  PoEntry entry;
  PoField field = PO_NONE;

  void Error(uint32_t line, const std::string& message) {
    diagnostics->AddAtLine(SEVERITY_ERROR, "syntax", name, line, message);
    ok = false;
  }

  void Finish() {
    PoEntry e = entry;
    entry = PoEntry();
    field = PO_NONE;
    if (!e.started) return;
    if (!e.hasStr) {
      Error(e.line, "entry has no msgstr");
      return;
    }
    if (!e.hasId) {
      Error(e.line, "entry has no msgid");
      return;
    }
    if (!e.hasCtxt && e.id.bytes.empty()) {
      if (!headerSeen) ReadHeader(e);
      headerSeen = true;
      return;
    }
    if (e.plural) {
      Error(e.line, "plural forms (msgid_plural, msgstr[n]) are not supported");
      return;
    }
    if (!e.hasCtxt) {
      diagnostics->AddAtLine(SEVERITY_WARNING, "no-msgctxt", name, e.line,
                             "entry has no msgctxt, so it has no key: left out");
      return;
    }
    SourceMessage message;
    message.key = e.ctxt;
    message.text = e.str;
    const std::string shown = "\"" + EscapeC(e.ctxt.bytes, ESCAPE_BYTES) + "\"";
    if (e.str.bytes.empty()) {
      // As gettext's runtime does: an untranslated entry shows its msgid.
      ++out->untranslated;
      diagnostics->AddAtLine(SEVERITY_WARNING, "untranslated", name, e.strLine,
                             "entry " + shown + " has an empty msgstr: its msgid, the English text, stands in");
      message.text = e.id;
    } else if (e.fuzzy && !options.useFuzzy) {
      // A fuzzy translation was meant for another English text (msgmerge
      // marks one so when the English changes): gettext shows the msgid.
      ++out->fuzzy;
      diagnostics->AddAtLine(SEVERITY_WARNING, "fuzzy", name, e.line,
                             "entry " + shown + " is fuzzy: its msgid, the English text, stands in for the "
                             "translation; review it and remove the fuzzy flag (or build with --use-fuzzy)");
      message.text = e.id;
    } else if (e.fuzzy) {
      ++out->fuzzy;
      diagnostics->AddAtLine(SEVERITY_NOTE, "fuzzy", name, e.line,
                             "entry " + shown + " is fuzzy: its translation is taken (--use-fuzzy)");
    } else {
      ++out->translated;
    }
    message.line = e.ctxtLine;
    if (out->pack) {
      out->packed.Add(message);
      return;
    }
    message.key.bytes.shrink_to_fit();  // grown a byte at a time: give the slack back
    message.text.bytes.shrink_to_fit();
    out->messages.push_back(std::move(message));
  }

  // The charset was read before the source was decoded (decode.cpp).
  void ReadHeader(const PoEntry& e) {
    out->header = e.str.bytes;
    ReadCodepage(e.str.bytes);
  }

  // The target code page a translator named in the header, so that a
  // build needs no --codepage. Checked where it is used.
  void ReadCodepage(const std::string& h) { out->codepage = PoHeaderField(h, "X-Codepage"); }

  // Starts the field `f` of an entry; a new msgctxt or msgid behind a
  // finished msgstr begins the next entry.
  void Begin(PoField f, uint32_t line) {
    if ((f == PO_CTXT || f == PO_ID) && entry.hasStr) Finish();
    if (!entry.started) {
      entry.started = true;
      entry.line = line;
      entry.fuzzy = pendingFuzzy;
      pendingFuzzy = false;
    }
    field = f;
  }

  SourceText* Target() {
    switch (field) {
      case PO_CTXT: return &entry.ctxt;
      case PO_ID: return &entry.id;
      case PO_STR: return &entry.str;
      default: return nullptr;  // msgid_plural, msgstr[n]: read and dropped
    }
  }

  void Keyword(const Line& line, const char* p) {
    const char* word = p;
    while (p < line.end && !IsSpace(*p) && *p != '"') ++p;
    std::string keyword(word, p);
    uint32_t n = line.number;
    if (keyword == "msgctxt") {
      if (entry.hasCtxt && !entry.hasStr) return Error(n, "second msgctxt in one entry");
      if (entry.hasId && !entry.hasStr) return Error(n, "msgctxt must come before msgid");
      Begin(PO_CTXT, n);
      entry.hasCtxt = true;
      entry.ctxtLine = n;
    } else if (keyword == "msgid") {
      if (entry.hasId && !entry.hasStr) return Error(n, "msgid without msgstr before it");
      Begin(PO_ID, n);
      entry.hasId = true;
    } else if (keyword == "msgid_plural") {
      if (!entry.hasId || entry.hasStr) return Error(n, "msgid_plural without msgid");
      Begin(PO_ID_PLURAL, n);
      entry.plural = true;
    } else if (keyword == "msgstr") {
      if (!entry.hasId) return Error(n, "msgstr without msgid");
      if (entry.hasStr) return Error(n, "second msgstr in one entry");
      Begin(PO_STR, n);
      entry.hasStr = true;
      entry.strLine = n;
    } else if (keyword.compare(0, 7, "msgstr[") == 0) {
      if (!entry.hasId) return Error(n, "msgstr[n] without msgid");
      Begin(PO_ID_PLURAL, n);
      entry.plural = true;
      entry.hasStr = true;
      entry.strLine = n;
    } else {
      return Error(n, "expected msgctxt, msgid, msgstr, a quoted string or a comment");
    }
    p = SkipSpace(p, line.end);
    if (p == line.end || *p != '"') return Error(n, "expected a quoted string after " + keyword);
    String(line, p);
  }

  void String(const Line& line, const char* p) {
    SourceText scratch;
    SourceText* target = Target();
    std::string error;
    if (!ReadQuoted(p, line.end, line.number, target ? target : &scratch, &error))
      return Error(line.number, error);
    p = SkipSpace(p, line.end);
    if (p != line.end) Error(line.number, "unexpected characters after the closing quote");
  }

  void Comment(const Line& line, const char* p) {
    // "#~" marks obsolete entries, which are not part of the catalogue; a
    // flag before one belongs to it and goes with it.
    if (line.end - p >= 2 && p[1] == '~') pendingFuzzy = false;
    if (line.end - p >= 2 && p[1] == ',') {
      if (entry.hasStr) Finish();
      std::string flags(p + 2, line.end);
      size_t at = 0;
      while (at < flags.size()) {
        size_t comma = flags.find(',', at);
        std::string flag = flags.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t b = flag.find_first_not_of(" \t"), e = flag.find_last_not_of(" \t");
        if (b != std::string::npos && flag.substr(b, e - b + 1) == "fuzzy") pendingFuzzy = true;
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    }
  }

  void Run(const char* data, size_t size) {
    if (!out->pack) out->messages.reserve(CountLinesOpeningWith(data, size, 'm') / 2 + 1);  // msgid and msgstr at least
    LineCursor cursor(data, size);
    Line line;
    while (cursor.Next(&line)) {
      const char* p = SkipSpace(line.begin, line.end);
      if (p == line.end) continue;
      if (*p == '#') Comment(line, p);
      else if (*p == '"') {
        if (field == PO_NONE) Error(line.number, "string without msgctxt, msgid or msgstr before it");
        else String(line, p);
      } else Keyword(line, p);
    }
    Finish();
  }
};

}  // namespace

bool ParsePoSource(const char* data, size_t size, const std::string& name, const PoOptions& options,
                   ParsedSource* out, Diagnostics* diagnostics) {
  out->name = name;
  out->charset = "UTF-8";
  out->codepage.clear();
  out->header.clear();
  out->messages.clear();
  out->packed.Clear();
  out->translated = out->fuzzy = out->untranslated = 0;
  DecodedSource decoded;
  if (!DecodeSource(data, size, SOURCE_PO, name, &decoded, diagnostics)) return false;
  PoParser parser(name, options, out, diagnostics);
  parser.Run(decoded.data, decoded.size);
  // The header names the charset the file was saved in, which is not always
  // what it was read in (a byte-order mark wins).
  out->charset = decoded.charset;
  return parser.ok;
}

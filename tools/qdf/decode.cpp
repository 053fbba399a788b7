#include "tools/qdf/decode.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "platform/codepage.h"
#include "tools/qdf/escape.h"

namespace {

struct Bom {
  const char* bytes;
  size_t size;
  const char* charset;
  size_t unit;  // bytes of a code unit: where the lines end
  bool bigEndian;
};

// UTF-32LE before UTF-16LE: its mark begins with the other's.
const Bom kBoms[] = {
    {"\xFF\xFE\0\0", 4, "UTF-32LE", 4, false}, {"\0\0\xFE\xFF", 4, "UTF-32BE", 4, true},
    {"\xFF\xFE", 2, "UTF-16LE", 2, false},     {"\xFE\xFF", 2, "UTF-16BE", 2, true},
    {"\xEF\xBB\xBF", 3, "UTF-8", 1, false},
};

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
  return u;
}

bool IsUtf8Name(const std::string& charset) {
  std::string u = Upper(charset);
  return u == "UTF-8" || u == "UTF8";
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Whether the code unit at `at` is a newline.
bool NewlineAt(const std::string& in, size_t at, size_t unit, bool bigEndian) {
  for (size_t i = 0; i < unit; ++i) {
    unsigned char expected = (bigEndian ? i == unit - 1 : i == 0) ? '\n' : 0;
    if ((unsigned char)in[at + i] != expected) return false;
  }
  return true;
}

// The 1-based line of the first thing that does not decode. Whole lines are
// converted a chunk of about 64 KiB at a time, and in the first chunk that
// fails the shortest run of its lines that fails is searched for: no
// character of these charsets spans a newline, so a run of whole lines fails
// exactly when it holds the fault. Time and memory stay linear in the input.
uint32_t FailingLine(const char* charset, const std::string& in, size_t unit, bool bigEndian) {
  const size_t kChunk = 1u << 16;
  std::string ignored;
  uint32_t firstLine = 1;  // of the chunk
  for (size_t start = 0; start < in.size();) {
    std::vector<size_t> ends;  // just past each line of the chunk
    size_t at = start;
    for (; at + unit <= in.size() && (ends.empty() || ends.back() - start < kChunk); at += unit)
      if (NewlineAt(in, at, unit, bigEndian)) ends.push_back(at + unit);
    if (ends.empty() || ends.back() - start < kChunk) ends.push_back(in.size());
    const size_t end = ends.back();
    if (CharsetToUtf8(charset, in.substr(start, end - start), &ignored) == CODEPAGE_OK) {
      firstLine += (uint32_t)ends.size();
      start = end;
      continue;
    }
    size_t low = 0, high = ends.size() - 1;  // the answer lies in [low, high]
    while (low < high) {
      size_t mid = low + (high - low) / 2;
      if (CharsetToUtf8(charset, in.substr(start, ends[mid] - start), &ignored) != CODEPAGE_OK) high = mid;
      else low = mid + 1;
    }
    return firstLine + (uint32_t)low;
  }
  return firstLine;
}

// Converts `size` bytes of whole lines to UTF-8 into out->converted a chunk
// of about 64 KiB at a time, so that neither a copy of the whole input nor a
// growing result costs more than the result itself: a first pass measures
// the result, the second fills it. On a failure *line is the failing line.
CodepageStatus ConvertByLines(const char* charset, const char* data, size_t size, size_t unit, bool bigEndian,
                              std::string* out, uint32_t* line) {
  const size_t kChunk = 1u << 16;
  out->clear();
  for (int pass = 0; pass < 2; ++pass) {
    size_t total = 0;
    uint32_t linesBefore = 0;
    std::string piece;
    for (size_t start = 0; start < size;) {
      size_t end = start;
      uint32_t newlines = 0;
      for (; end + unit <= size; end += unit) {
        bool newline = true;
        for (size_t i = 0; i < unit && newline; ++i)
          newline = (unsigned char)data[end + i] == ((bigEndian ? i == unit - 1 : i == 0) ? '\n' : 0);
        if (!newline) continue;
        ++newlines;
        if (end + unit - start >= kChunk) {
          end += unit;
          break;
        }
      }
      if (end + unit > size) end = size;
      const std::string chunk(data + start, end - start);
      CodepageStatus status = CharsetToUtf8(charset, chunk, &piece);
      if (status == CODEPAGE_UNKNOWN) return status;
      if (status != CODEPAGE_OK) {
        *line = linesBefore + FailingLine(charset, chunk, unit, bigEndian);
        out->clear();
        return status;
      }
      if (pass == 0) total += piece.size();
      else out->append(piece);
      linesBefore += newlines;
      start = end;
    }
    if (pass == 0) out->reserve(total);
  }
  return CODEPAGE_OK;
}

uint32_t LineOfOffset(const char* in, size_t size, size_t offset) {
  uint32_t line = 1;
  for (size_t i = 0; i < offset && i < size; ++i) line += in[i] == '\n';
  return line;
}

bool Converted(DecodedSource* out) {
  out->data = out->converted.data();
  out->size = out->converted.size();
  return true;
}

// A source without a byte-order mark that is full of zero bytes was saved
// as UTF-16 (or UTF-32): ASCII in it has a zero byte beside every letter.
// A stray zero byte or two is left for the parser to report where it is.
bool LooksLikeUtf16(const char* data, size_t size, bool* bigEndian) {
  size_t even = 0, odd = 0;
  for (size_t i = 0; i < size; ++i)
    if (!data[i]) ++(i % 2 ? odd : even);
  *bigEndian = even > odd;
  return size >= 2 && (even + odd) * 8 >= size;
}

void Fail(Diagnostics* d, const std::string& name, uint32_t line, const std::string& message) {
  d->AddAtLine(SEVERITY_ERROR, "conversion", name, line, message);
}

// Whether the charset reads ASCII as ASCII, as msgfmt, grep and the .po
// syntax do. UTF-7, EBCDIC, UTF-16 without its mark, ISO-2022 and HZ do not:
// the entries qdf reads would not be the ones the other tools see. The yen
// and overline forms of 0x5C and 0x7E that some CJK tables give are allowed,
// as gettext allows those charsets; a charset this host does not know is
// left to the conversion to report.
bool AsciiCompatible(const std::string& charset) {
  std::string upper = Upper(charset);
  if (upper.compare(0, 2, "HZ") == 0) return false;
  std::string probe;
  for (int c = 1; c < 0x80; ++c)
    if (c != 0x5C && c != 0x7E) probe += (char)c;
  probe += "+-+AGEA-";  // a UTF-7 shift
  std::string out;
  CodepageStatus status = CharsetToUtf8(charset.c_str(), probe, &out);
  if (status == CODEPAGE_UNKNOWN) return true;
  return status == CODEPAGE_OK && out == probe;
}

// Every byte at or above 0x80 forms a UTF-8 sequence, and there is one.
bool LooksLikeUtf8(const char* data, size_t size) {
  bool any = false;
  for (size_t i = 0; i < size && !any; ++i) any = (unsigned char)data[i] >= 0x80;
  size_t bad = 0;
  return any && IsValidUtf8(data, size, &bad);
}

}  // namespace

std::string PrescanPoCharset(const char* data, size_t size, uint32_t* line) {
  enum { OTHER, CONTEXT, HEADER_ID, HEADER_STR } state = OTHER;
  const char* p = data;
  const char* end = data + size;
  for (uint32_t number = 1; p < end; ++number) {
    const char* eol = static_cast<const char*>(memchr(p, '\n', (size_t)(end - p)));
    const char* lineEnd = eol ? eol : end;
    const char* b = p;
    p = eol ? eol + 1 : end;
    while (b < lineEnd && IsBlank(*b)) ++b;
    std::string text(b, lineEnd);
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    if (text.empty() || text[0] == '#') {
      if (state == HEADER_STR) break;  // the header entry ended without a charset
      continue;
    }
    bool quoted = text[0] == '"';
    if (state == HEADER_STR && !quoted) break;
    if (text.compare(0, 7, "msgctxt") == 0) {
      state = CONTEXT;
    } else if (text.compare(0, 6, "msgid ") == 0 || text.compare(0, 6, "msgid\"") == 0) {
      std::string rest = text.substr(5);
      size_t q = rest.find_first_not_of(" \t");
      state = state != CONTEXT && q != std::string::npos && rest.compare(q, std::string::npos, "\"\"") == 0 ? HEADER_ID
                                                                                                            : OTHER;
    } else if (text.compare(0, 6, "msgstr") == 0) {
      state = state == HEADER_ID && text.compare(0, 7, "msgstr[") != 0 ? HEADER_STR : OTHER;
    } else if (quoted && state == HEADER_ID && text != "\"\"") {
      state = OTHER;  // a msgid that goes on is no header's
    } else if (!quoted) {
      state = OTHER;
    }
    if (state != HEADER_STR) continue;
    size_t at = text.find("charset=");
    if (at == std::string::npos) continue;
    at += 8;
    size_t stop = at;
    while (stop < text.size() && text[stop] != '\\' && text[stop] != '"' && text[stop] != ';' && !IsBlank(text[stop]))
      ++stop;
    *line = number;
    return text.substr(at, stop - at);
  }
  *line = 0;
  return "";
}

bool DecodeSource(const char* data, size_t size, SourceKind kind, const std::string& name, DecodedSource* out,
                  Diagnostics* d) {
  for (const Bom& bom : kBoms) {
    if (size < bom.size || memcmp(data, bom.bytes, bom.size) != 0) continue;
    const size_t restSize = size - bom.size;
    out->charset = bom.charset;
    if (bom.unit == 1) break;  // UTF-8: checked below like any UTF-8 source
    uint32_t line = 0;
    if (ConvertByLines(bom.charset, data + bom.size, restSize, bom.unit, bom.bigEndian, &out->converted, &line) ==
        CODEPAGE_OK)
      return Converted(out);
    Fail(d, name, line,
         std::string("the source is not valid ") + bom.charset + " (its byte-order mark says it is): " +
             (restSize % bom.unit ? "it ends in the middle of a character"
                                     : "a character is broken on this line (a lone surrogate, or a value past U+10FFFF)") +
             "; save it again from its editor, or as UTF-8");
    return false;
  }
  size_t skip = 0;
  uint32_t headerLine = 0;
  std::string declared;
  if (out->charset == "UTF-8" && size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    skip = 3;
  } else {
    bool bigEndian = false;
    if (LooksLikeUtf16(data, size, &bigEndian)) {
      const char* guess = bigEndian ? "UTF-16BE" : "UTF-16LE";
      Fail(d, name, 1,
           "the source is not text in an 8-bit charset: it holds many zero bytes, as a file saved as UTF-16 "
           "without a byte-order mark does; saved as UTF-16? convert it with iconv -f " + std::string(guess) +
               " -t UTF-8, or save it as UTF-8 (or as UTF-16 with a byte-order mark)");
      return false;
    }
    if (kind == SOURCE_PO) declared = PrescanPoCharset(data, size, &headerLine);
    // A template's placeholder means nothing was chosen yet: UTF-8.
    if (!declared.empty() && declared != "CHARSET" && !IsUtf8Name(declared)) out->charset = declared;
  }
  const char* text = data + skip;
  size_t length = size - skip;
  if (!declared.empty() && declared != "CHARSET" && !IsUtf8Name(declared)) {
    if (!AsciiCompatible(declared)) {
      Fail(d, name, headerLine,
           "the header's charset \"" + declared + "\" does not keep ASCII as ASCII: msgfmt, grep and an editor "
           "read this file's ASCII as ASCII, " + declared + " reads it otherwise, so qdf would see other entries "
           "than they do; save the file as UTF-8 and name charset=UTF-8");
      return false;
    }
    if (LooksLikeUtf8(text, length))
      d->AddAtLine(SEVERITY_WARNING, "looks-like-utf-8", name, headerLine,
                   "the header names charset " + declared + ", but every non-ASCII byte of the file forms a UTF-8 "
                   "sequence: it looks like UTF-8. Read as " + declared + " its texts come out garbled (\xC3\x83\xC2\xBC for "
                   "\xC3\xBC); if the file is UTF-8, name charset=UTF-8 in the header");
  }
  if (IsUtf8Name(out->charset)) {
    size_t bad = 0;
    if (IsValidUtf8(text, length, &bad)) {
      out->data = text;
      out->size = length;
      return true;
    }
    char what[16];
    snprintf(what, sizeof what, "0x%02X", (unsigned)(unsigned char)text[bad]);
    std::string hint = kind == SOURCE_PO
                           ? "name the charset it is saved in with the header's charset=, or convert it with "
                             "iconv -f CHARSET -t UTF-8"
                           : "a plain source is UTF-8 (a byte-order mark may name UTF-16 or UTF-32): convert it "
                             "with iconv -f CHARSET -t UTF-8";
    Fail(d, name, LineOfOffset(text, length, bad),
         "the source is not valid UTF-8 (byte " + std::string(what) + " on this line); " + hint);
    return false;
  }
  uint32_t failing = 0;
  CodepageStatus status = ConvertByLines(out->charset.c_str(), text, length, 1, false, &out->converted, &failing);
  if (status == CODEPAGE_OK) return Converted(out);
  if (status == CODEPAGE_UNKNOWN) {
    Fail(d, name, headerLine,
         "the header's charset \"" + out->charset + "\" is not known on this host; name one iconv knows, "
         "such as UTF-8, CP1252 or Shift_JIS");
    return false;
  }
  Fail(d, name, failing,
       "the source is not valid " + out->charset + " (the charset its header names on line " +
           std::to_string(headerLine) + ") on this line; is it saved in another encoding? convert it with "
           "iconv -f ENCODING -t " + out->charset + " (saved as UTF-16? iconv -f UTF-16 -t UTF-8, and "
           "name UTF-8 in the header), or name the right charset");
  return false;
}

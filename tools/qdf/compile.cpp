#include "tools/qdf/compile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "datafile/format.h"
#include "messages/messages.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/textcode.h"

bool KeyCanMatch(const std::string& key) { return !key.empty() && key.size() < ERRMSG_KEY_SIZE; }

int TableEntryForKey(const std::string& key) {
  if (!KeyCanMatch(key) || memchr(key.data(), 0, key.size())) return -1;
  ErrMsgEntry* entry = ErrMsgEntryForKey(key.c_str());
  return entry ? (int)(entry - ErrMsgTable) : -1;
}

std::string KeyHint(const std::string& key) {
  if (key.size() >= ERRMSG_KEY_SIZE) return "keys of 128 characters or more match nothing";
  std::string upper;
  for (char c : key) upper += (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
  size_t b = upper.find_first_not_of(" \t"), e = upper.find_last_not_of(" \t");
  if (b != std::string::npos && (b > 0 || e + 1 < upper.size()) && TableEntryForKey(key.substr(b, e - b + 1)) >= 0)
    return "the key has spaces around it";
  if (upper.compare(0, 6, "ERMSG_") != 0 || upper.size() == 6) return "";
  std::string digits = upper.substr(6);
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return "";
  unsigned long n = strtoul(digits.c_str(), 0, 10);
  char hint[64];
  if (n > 15) return "the numbered keys end at ERMSG_15";
  snprintf(hint, sizeof hint, "did you mean ERMSG_%02lu?", n);
  return hint;
}

namespace {

std::string Quoted(const std::string& bytes) { return "\"" + EscapeC(bytes, ESCAPE_BYTES) + "\""; }

bool HasNonAsciiLiteral(const SourceText& text) {
  for (size_t i = 0; i < text.bytes.size(); ++i)
    if ((unsigned char)text.bytes[i] >= 0x80 && !text.IsRaw(i)) return true;
  return false;
}

uint32_t LineOf(const SourceText& text, size_t index, uint32_t fallback) {
  return index < text.bytes.size() ? text.LineAt(index) : fallback;
}

}  // namespace

namespace {

// Which source line gave each table entry its text.
struct Owner {
  std::string file;
  uint32_t line = 0;
  size_t source = 0;  // index among the sources given
  bool set = false;
};

// The state of one compile: what each step reads and adds to.
struct Compile {
  Compile(const CompileOptions& o, Diagnostics* diagnostics) : options(o), d(diagnostics) {}

  const CompileOptions& options;
  Diagnostics* d;
  Owner owners[ERRMSG_ENTRIES];
  uint64_t total = QDF_HEADER_SIZE + QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE;

  // Into the host's code page, or the bytes as they are (warned once a source).
  bool Convert(const ParsedSource& source, const SourceMessage& m, bool* warnedNotConverted, Message* message) {
    if (!options.codepage) {
      message->key = m.key.bytes;
      message->text = m.text.bytes;
      // The host shows the bytes in its ANSI code page: UTF-8 bytes there are
      // garbled text, so a text that needs a code page and names none is an error.
      if (HasNonAsciiLiteral(m.text) || HasNonAsciiLiteral(m.key)) {
        if (!*warnedNotConverted)
          d->AddAtLine(SEVERITY_ERROR, "no-codepage", source.name, m.line,
                       "non-ASCII text (the source is " + source.charset +
                           ") but no code page for the host: no --codepage, no X-Codepage header and no "
                           "Windows charset; name the host's ANSI code page with X-Codepage: N or --codepage N");
        *warnedNotConverted = true;
        return false;
      }
      return true;
    }
    bool converted = true;
    ConversionFailure failure;
    if (!ConvertSourceText(m.key, options.codepage, &message->key, &failure)) {
      d->AddAtLine(SEVERITY_ERROR, "conversion", source.name, LineOf(m.key, failure.index, m.line),
                   "key " + Quoted(m.key.bytes) + ": " + failure.reason);
      converted = false;
    }
    if (!ConvertSourceText(m.text, options.codepage, &message->text, &failure)) {
      d->AddAtLine(SEVERITY_ERROR, "conversion", source.name, LineOf(m.text, failure.index, m.line),
                   "text of " + Quoted(m.key.bytes) + ": " + failure.reason);
      converted = false;
    }
    return converted;
  }

  // What the library could not read as meant: empty or long keys, zero bytes, long texts.
  bool Readable(const ParsedSource& source, const SourceMessage& m, const Message& message) {
    const std::string shown = Quoted(message.key);
    bool bad = false;
    auto Error = [&](const char* id, const std::string& text) {
      d->AddAtLine(SEVERITY_ERROR, id, source.name, m.line, text);
      bad = true;
    };
    if (message.key.empty()) Error("empty-key", "empty key: it fills nothing");
    if (memchr(message.key.data(), 0, message.key.size()))
      Error("zero-byte", "key " + shown + " holds a zero byte, which would end it early");
    if (memchr(message.text.data(), 0, message.text.size()))
      Error("zero-byte", "text of " + shown + " holds a zero byte, which would end it early");
    if (message.key.size() >= ERRMSG_KEY_SIZE)
      Error("key-too-long",
            "key of " + std::to_string(message.key.size()) + " bytes; keys over 127 characters match nothing");
    if (message.text.size() >= ERRMSG_TEXT_SIZE)
      Error("text-too-long", "text of " + shown + " is " + std::to_string(message.text.size()) + " bytes" +
                                 (options.codepage ? " in code page " + std::to_string(options.codepage)
                                                   : std::string()) +
                                 "; the library takes at most 289 and loads a longer one as an empty text");
    return !bad;
  }

  // Which entry the message fills, and whether an earlier one got there
  // first. Returns false when the message is to be left out: an entry an
  // earlier source filled is not written again from a later one, since the
  // later sources only fill what the earlier ones lack.
  bool Assign(const ParsedSource& source, size_t sourceIndex, const SourceMessage& m, const Message& message) {
    const std::string shown = Quoted(message.key);
    int entry = TableEntryForKey(message.key);
    if (entry < 0) {
      std::string hint = KeyHint(message.key);
      d->AddAtLine(SEVERITY_WARNING, "key-fills-nothing", source.name, m.line,
                   "key " + shown + " fills no table entry" + (hint.empty() ? "" : ": " + hint));
      return true;
    }
    if (owners[entry].set && owners[entry].source < sourceIndex) return false;
    if (owners[entry].set) {
      d->AddAtLine(SEVERITY_WARNING, "duplicate-key", source.name, m.line,
                   "key " + shown + " repeats " + owners[entry].file + ":" + std::to_string(owners[entry].line) +
                       "; the first one's text stays");
      return true;
    }
    owners[entry] = {source.name, m.line, sourceIndex, true};
    if (message.key != ErrMsgTable[entry].key)
      d->AddAtLine(SEVERITY_NOTE, "key-case", source.name, m.line,
                   "key " + shown + " fills " + ErrMsgTable[entry].key + " (case does not matter)");
    if (message.text.empty())
      d->AddAtLine(SEVERITY_WARNING, "empty-text", source.name, m.line,
                   "empty text for " + shown + ": the code shows nothing, not the fallback");
    return true;
  }

  // Which keys came from a later source, for each such source.
  template <class Sources>
  void ReportLayers(const Sources& sources) {
    for (size_t index = 1; index < sources.size(); ++index) {
      std::string keys;
      for (int i = 0; i < ERRMSG_ENTRIES; ++i)
        if (owners[i].set && owners[i].source == index)
          keys += std::string(keys.empty() ? "" : ", ") + ErrMsgTable[i].key;
      if (!keys.empty())
        d->AddAtLine(SEVERITY_NOTE, "from-later-source", sources[index].name, 0,
                     keys + " came from this source: the sources before it lack them");
    }
  }

  // Which codes the file leaves without a text of their own.
  void ReportCoverage(const std::string& where, bool empty) {
    if (empty) d->AddAtLine(SEVERITY_WARNING, "no-messages", where, 0, "no messages");
    if (!owners[ERRMSG_FALLBACK].set)
      d->AddAtLine(SEVERITY_WARNING, "no-fallback", where, 0,
                   "no ERMSG_XX: codes without a text of their own show an empty text");
    std::string missing;
    for (int i = 0; i < ERRMSG_NUMBERED; ++i)
      if (!owners[i].set) missing += std::string(missing.empty() ? "" : ", ") + ErrMsgTable[i].key;
    if (!missing.empty())
      d->AddAtLine(SEVERITY_NOTE, "missing-entries", where, 0,
                   "no text for " + missing + ": those codes show the ERMSG_XX text");
  }
};

}  // namespace

namespace {

// The messages of one source in order: read only, freed as they go, or
// taken from the packed store. False when the store gave fewer than it holds.
template <class Each>
bool EachMessage(const ParsedSource& source, Each each) {
  for (const SourceMessage& m : source.messages) each(m);
  return true;
}

template <class Each>
bool EachMessage(ParsedSource& source, Each each) {
  if (!source.pack) {
    for (SourceMessage& m : source.messages) {
      each(m);
      m = SourceMessage();
    }
    return true;
  }
  size_t expected = source.packed.size(), taken = 0;
  SourceMessage m;
  while (source.packed.TakeNext(&m)) {
    each(m);
    ++taken;
  }
  source.packed.Clear();
  return taken == expected;
}

size_t MessageCount(const ParsedSource& source) { return source.pack ? source.packed.size() : source.messages.size(); }

// Where converted messages go: a list of them, or compact strings.
struct ListOut {
  std::vector<Message>* list;
  void Reserve(size_t count) { list->reserve(count); }
  bool Add(Message&& m) {
    list->push_back(std::move(m));
    return true;
  }
  bool Empty() const { return list->empty(); }
};

struct StringsOut {
  MessageStrings* strings;
  void Reserve(size_t) {}
  bool Add(Message&& m) { return strings->Add(m); }
  bool Empty() const { return strings->count == 0; }
};

// One loop for every entry point; with mutable sources each message is
// freed once converted, so the sources and the messages are never both whole.
template <class Sources, class Out>
bool CompileAll(Sources& sources, const CompileOptions& options, Out out, Diagnostics* d) {
  size_t count = 0;
  for (const ParsedSource& source : sources) count += MessageCount(source);
  out.Reserve(count);
  bool ok = true;
  std::string where = sources.empty() ? std::string("qdf") : sources[0].name;
  Compile c(options, d);
  for (size_t index = 0; index < sources.size(); ++index) {
    auto& source = sources[index];
    bool warnedNotConverted = false;
    bool whole = EachMessage(source, [&](const SourceMessage& m) {
      Message message;
      if (!c.Convert(source, m, &warnedNotConverted, &message) || !c.Readable(source, m, message)) {
        ok = false;
        return;
      }
      if (!c.Assign(source, index, m, message)) return;
      c.total += QDF_RECORD_SIZE + message.key.size() + 1 + message.text.size() + 1;
      if (!out.Add(std::move(message))) {
        d->AddAtLine(SEVERITY_ERROR, "internal", source.name, m.line, "a message with a zero byte got through");
        ok = false;
      }
    });
    if (!whole) {
      d->AddAtLine(SEVERITY_ERROR, "internal", source.name, 0, "the parsed messages could not all be read back");
      ok = false;
    }
  }
  if (c.total > 0xFFFFFFFFull) {
    d->AddAtLine(SEVERITY_ERROR, "too-large", where, 0, "the messages do not fit a file of 4 GiB");
    ok = false;
  }
  if (ok && options.sourcesComplete) c.ReportLayers(sources);
  if (ok && options.sourcesComplete) c.ReportCoverage(where, out.Empty());
  return ok;
}

}  // namespace

bool CompileMessages(const std::vector<ParsedSource>& sources, const CompileOptions& options,
                     std::vector<Message>* out, Diagnostics* d) {
  out->clear();
  return CompileAll(sources, options, ListOut{out}, d);
}

bool CompileMessageStrings(std::vector<ParsedSource>* sources, const CompileOptions& options, MessageStrings* out,
                           Diagnostics* d) {
  *out = MessageStrings();
  return CompileAll(*sources, options, StringsOut{out}, d);
}

namespace {

// Blocks grow from 64 KiB to 64 MiB, for the reason the packed sources'
// blocks do (source.cpp): large ones go back to the system when freed.
size_t StringsBlockSize(size_t blocks) { return blocks < 10 ? (size_t)65536 << blocks : (size_t)64 << 20; }

// The key and text at `at` in a block: both end in a zero byte before `end`.
bool NextPair(const char*& at, const char* end, const char** key, size_t* keySize, const char** text,
              size_t* textSize) {
  if (at >= end) return false;
  const char* keyEnd = static_cast<const char*>(memchr(at, 0, (size_t)(end - at)));
  if (!keyEnd) return false;
  const char* textEnd = static_cast<const char*>(memchr(keyEnd + 1, 0, (size_t)(end - keyEnd - 1)));
  if (!textEnd) return false;
  *key = at;
  *keySize = (size_t)(keyEnd - at);
  *text = keyEnd + 1;
  *textSize = (size_t)(textEnd - keyEnd - 1);
  at = textEnd + 1;
  return true;
}

}  // namespace

bool MessageStrings::Add(const Message& m) {
  if (memchr(m.key.data(), 0, m.key.size()) || memchr(m.text.data(), 0, m.text.size())) return false;
  size_t size = m.key.size() + 1 + m.text.size() + 1;
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < size) {
    blocks.emplace_back();
    blocks.back().reserve(std::max(StringsBlockSize(blocks.size() - 1), size));
  }
  std::string& block = blocks.back();
  block.append(m.key).append(1, '\0').append(m.text).append(1, '\0');
  ++count;
  bytes += size;
  return true;
}

void MessageStrings::ForEach(void (*each)(const char*, size_t, const char*, size_t, void*), void* context) const {
  for (const std::string& block : blocks) {
    const char* at = block.data();
    const char *key, *text;
    size_t keySize, textSize;
    while (NextPair(at, block.data() + block.size(), &key, &keySize, &text, &textSize))
      each(key, keySize, text, textSize, context);
  }
}

namespace {

// Where the records start: behind the header, the section entry and its
// count, which is also the directory limit.
const uint32_t kRecordsAt = QDF_FIRST_ENTRY + QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE;

// A little-endian 32-bit value at `at`, inside the file.
void Put32(std::vector<uint8_t>& file, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = (uint8_t)(value >> (8 * i));
}

// The header and the section entry, for `count` records at kRecordsAt.
void PutSection(std::vector<uint8_t>& file, uint32_t count) {
  const uint32_t section = QDF_FIRST_ENTRY;
  Put32(file, QDF_HEADER_DIRECTORY_LIMIT, kRecordsAt);
  memcpy(&file[section + QDF_ENTRY_NAME], ERRMSG_SECTION, sizeof ERRMSG_SECTION - 1);
  Put32(file, section + QDF_ENTRY_FIRST_RECORD, count ? kRecordsAt : 0);
  Put32(file, section + QDF_ENTRY_NEXT_ENTRY, kRecordsAt);
  Put32(file, section + QDF_ENTRY_SIZE, count);
}

}  // namespace

std::vector<uint8_t> LayOutMessageFile(const std::vector<Message>& messages, size_t spare) {
  const uint32_t limit = kRecordsAt;
  const uint32_t count = (uint32_t)messages.size();
  uint32_t strings = limit + count * QDF_RECORD_SIZE;
  uint64_t size = strings;
  for (const Message& m : messages) size += m.key.size() + 1 + m.text.size() + 1;
  std::vector<uint8_t> file;
  file.reserve((size_t)size + spare);
  file.resize((size_t)size, 0);
  auto PutString = [&](uint32_t at, const std::string& s) {
    if (!s.empty()) memcpy(&file[at], s.data(), s.size());
    return at + (uint32_t)s.size() + 1;
  };
  PutSection(file, count);
  uint32_t at = strings;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record = limit + i * QDF_RECORD_SIZE;
    Put32(file, record + QDF_RECORD_KEY, at);
    at = PutString(at, messages[i].key);
    Put32(file, record + QDF_RECORD_TEXT, at);
    at = PutString(at, messages[i].text);
    Put32(file, record + QDF_RECORD_NEXT, i + 1 < count ? record + QDF_RECORD_SIZE : 0);
  }
  return file;
}

std::vector<uint8_t> LayOutMessageFile(MessageStrings* strings, size_t spare) {
  const uint32_t limit = kRecordsAt;
  const uint32_t count = (uint32_t)strings->count;
  const uint32_t first = limit + count * QDF_RECORD_SIZE;
  uint64_t size = (uint64_t)first + strings->bytes;
  // Room for all of it, but only the records are written before the blocks
  // are moved in one by one: the strings are never held twice.
  std::vector<uint8_t> file;
  file.reserve((size_t)size + spare);
  file.resize(first, 0);
  PutSection(file, count);
  uint32_t at = first, i = 0;
  for (const std::string& block : strings->blocks) {
    const char* from = block.data();
    const char *key, *text;
    size_t keySize, textSize;
    while (i < count && NextPair(from, block.data() + block.size(), &key, &keySize, &text, &textSize)) {
      uint32_t record = limit + i * QDF_RECORD_SIZE;
      Put32(file, record + QDF_RECORD_KEY, at + (uint32_t)(key - block.data()));
      Put32(file, record + QDF_RECORD_TEXT, at + (uint32_t)(text - block.data()));
      Put32(file, record + QDF_RECORD_NEXT, i + 1 < count ? record + QDF_RECORD_SIZE : 0);
      ++i;
    }
    at += (uint32_t)block.size();
  }
  for (std::string& block : strings->blocks) {
    file.insert(file.end(), block.begin(), block.end());
    std::string().swap(block);
  }
  *strings = MessageStrings();
  return file;
}

#include "tools/qdf/commands/build.h"

#include <stdio.h>

#include "datafile/format.h"
#include "messages/messages.h"
#include "tools/qdf/compile.h"
#include "tools/qdf/fileio.h"
#include "tools/qdf/metadata.h"
#include "tools/qdf/numbers.h"
#include "tools/qdf/textcode.h"

namespace {

// The first message that fills each table entry, as the library picks it.
struct FirstTexts {
  bool set[ERRMSG_ENTRIES] = {};
  std::string text[ERRMSG_ENTRIES];
};

void NoteFirst(const char* key, size_t keySize, const char* text, size_t textSize, void* context) {
  FirstTexts* firsts = static_cast<FirstTexts*>(context);
  int entry = TableEntryForKey(std::string(key, keySize));
  if (entry < 0 || firsts->set[entry]) return;
  firsts->set[entry] = true;
  firsts->text[entry].assign(text, textSize);
}

// What the library loads from the bytes must be what the messages say.
bool LoadsAsCompiled(const std::vector<uint8_t>& image, const FirstTexts& first, const std::string& output,
                     Diagnostics* d) {
  std::vector<TableEntryInfo> table = LoadedTable(image.data(), image.size());
  bool ok = true;
  for (size_t i = 0; i < table.size() && i < ERRMSG_ENTRIES; ++i) {
    const TableEntryInfo& e = table[i];
    if (first.set[i] != e.loaded || (first.set[i] && first.text[i] != e.text)) {
      d->AddAtLine(SEVERITY_ERROR, "internal", output, 0,
                   "the library would load something else for " + e.key + " than the sources say");
      ok = false;
    }
  }
  return ok;
}

// The code page a source's header names: its X-Codepage (a number or a
// name), else a charset that is a Windows code page (CP1252, Shift_JIS, ...),
// since a source saved in one was meant for it. 0 when it names none; false
// when its X-Codepage is no usable code page (reported).
bool HeaderCodepage(const ParsedSource& s, uint32_t* value, std::string* what, Diagnostics* d) {
  *value = 0;
  if (!s.codepage.empty()) {
    std::string why;
    if (!ParseCodepage(s.codepage, value)) {
      d->AddAtLine(SEVERITY_ERROR, "bad-codepage", s.name, 0,
                   "X-Codepage \"" + s.codepage + "\" is not a code page number or name such as 1252 or cp1252");
      return false;
    }
    if (!UsableCodepage(*value, &why)) {
      d->AddAtLine(SEVERITY_ERROR, "bad-codepage", s.name, 0, "X-Codepage: " + why);
      return false;
    }
    *what = "X-Codepage " + s.codepage;
    return true;
  }
  uint32_t charset = 0;
  std::string why;
  if (ParseCodepage(s.charset, &charset) && charset != 65001 && UsableCodepage(charset, &why)) {
    *value = charset;
    *what = "charset " + s.charset;
  }
  return true;
}

// The code page of the build. --codepage wins, but a header that names
// another one is an error: the translator meant another host. Without it,
// the first source whose header names an X-Codepage sets it, else the first
// one saved in a Windows charset; a later source naming another one is
// warned about.
bool ResolveCodepage(const std::vector<ParsedSource>& sources, uint32_t given, uint32_t* codepage, Diagnostics* d) {
  bool ok = true;
  const ParsedSource* chosen = nullptr;
  std::string chosenWhat;
  for (int pass = 0; pass < 2; ++pass) {
    for (const ParsedSource& s : sources) {
      uint32_t value = 0;
      std::string what;
      if (!HeaderCodepage(s, &value, &what, d)) {
        if (pass == 0) ok = false;
        continue;
      }
      if (!value || (pass == 0) != !s.codepage.empty()) continue;  // X-Codepage first, charsets next
      if (given && value != given) {
        d->AddAtLine(SEVERITY_ERROR, "codepage-contradicts", s.name, 0,
                     "--codepage " + std::to_string(given) + " contradicts the header's " + what + " (code page " +
                         std::to_string(value) + "): drop --codepage, or correct the header");
        ok = false;
      } else if (!given && !chosen) {
        chosen = &s;
        chosenWhat = what;
        *codepage = value;
        if (s.codepage.empty())
          d->AddAtLine(SEVERITY_NOTE, "codepage-from-charset", s.name, 0,
                       "no --codepage or X-Codepage: code page " + std::to_string(value) + " is taken from " + what);
      } else if (!given && value != *codepage) {
        d->AddAtLine(SEVERITY_WARNING, "codepage-differs", s.name, 0,
                     what + " differs from " + chosen->name + "'s " + chosenWhat + "; code page " +
                         std::to_string(*codepage) + " is used");
      }
    }
  }
  if (given) *codepage = given;
  return ok;
}

// msgfmt --statistics' line for a .po source.
std::string Statistics(const ParsedSource& s) {
  return s.name + ": " + std::to_string(s.translated) + " translated messages, " + std::to_string(s.fuzzy) +
         " fuzzy translations, " + std::to_string(s.untranslated) + " untranslated messages.";
}

}  // namespace

int Build(const Options& o) {
  if (o.arguments.empty()) return Usage("build needs at least one source");
  if (o.output.empty()) return Usage("build needs -o FILE");
  if (!CheckCodepage(o.codepage, true)) return kExitErrors;
  if (!OutputIsNotInput(o.output, o.arguments)) return kExitErrors;
  Diagnostics d;
  // Findings are printed as they come: a large source may have very many.
  d.sink = PrintOne;
  d.sinkContext = const_cast<bool*>(&o.quiet);
  std::vector<ParsedSource> sources(o.arguments.size());
  for (ParsedSource& s : sources) s.pack = true;  // each message is read once, by the compile
  bool ok = true;
  Sha256 hash;
  for (size_t i = 0; i < o.arguments.size(); ++i)
    ok = ParseSourceFile(o.arguments[i], o, &sources[i], &d, &hash) && ok;
  if (o.statistics)
    for (size_t i = 0; i < sources.size(); ++i)
      if (!IsStandardStream(o.arguments[i]) ? SourceKindOf(o.arguments[i]) == SOURCE_PO : !sources[i].header.empty())
        fprintf(stderr, "%s\n", Statistics(sources[i]).c_str());
  // A source with errors is still compiled, so that every error shows at once.
  uint32_t codepage = 0;
  ok = ResolveCodepage(sources, o.codepage, &codepage, &d) && ok;
  QdfMetadata metadata;
  metadata.codepage = codepage;
  hash.Finish(metadata.sourcesSha256);
  snprintf(metadata.toolVersion, sizeof metadata.toolVersion, "qdf %s", QDF_VERSION);
  for (const ParsedSource& s : sources) {
    std::string language = PoHeaderField(s.header, "Language");
    if (language.empty()) continue;
    snprintf(metadata.language, sizeof metadata.language, "%s", language.c_str());
    break;
  }
  MessageStrings messages;
  {
    CompileOptions options;
    options.codepage = codepage;
    options.sourcesComplete = ok;
    ok = CompileMessageStrings(&sources, options, &messages, &d) && ok;
  }
  std::vector<ParsedSource>().swap(sources);  // the messages hold all that is needed now
  std::vector<uint8_t> image;
  if (ok) {
    FirstTexts first;
    messages.ForEach(NoteFirst, &first);
    image = LayOutMessageFile(&messages, QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE + QDF_META_PAYLOAD_SIZE);
    AppendMetadata(&image, metadata);
    ok = LoadsAsCompiled(image, first, o.output, &d);
  }
  messages = MessageStrings();
  if (ok && o.werror && d.Count(SEVERITY_WARNING)) {
    d.AddAtLine(SEVERITY_ERROR, "werror", o.output, 0, "warnings are errors (--werror): nothing written");
    ok = false;
  }
  ok = ok && WriteOutput(o.output, image.data(), image.size(), &d);
  PrintDiagnostics(d, o.quiet);
  // As msgfmt does, a written file is success, warnings or not: make goes on.
  return ok ? kExitClean : kExitErrors;
}

// qdf: builds, dumps, checks and queries message data files (TRAMOLED.QDF).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "messages/messages.h"
#include "tools/qdf/compile.h"
#include "tools/qdf/dump.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/check.h"
#include "tools/qdf/dot.h"
#include "tools/qdf/fileio.h"
#include "tools/qdf/lookup.h"
#include "tools/qdf/metadata.h"
#include "tools/qdf/numbers.h"
#ifdef _WIN32
#include "tools/qdf/winargs.h"
#endif
#include "tools/qdf/report.h"
#include "tools/qdf/source.h"
#include "tools/qdf/textcode.h"

#ifndef QDF_VERSION
#define QDF_VERSION "0.0.0"
#endif

namespace {

const int kExitClean = 0;
const int kExitWarnings = 1;
const int kExitErrors = 2;

const char kUsage[] =
    "usage: qdf COMMAND [OPTION...] ARGUMENT...\n"
    "\n"
    "Builds and examines the message data file TRAMOLED.QDF.\n"
    "\n"
    "commands:\n"
    "  build SOURCE... -o FILE   compile .po and plain KEY = text sources into FILE; each key\n"
    "                            comes from the first SOURCE that has it\n"
    "      --codepage N          convert texts to ANSI code page N (1252, 1250, 932, 936, 949, 950, ...);\n"
    "                            without it, a .po header's X-Codepage: N names the code page,\n"
    "                            else a header charset that is a code page (CP1252, Shift_JIS, ...)\n"
    "                            (--codepage contradicting a header's is an error)\n"
    "      --use-fuzzy           take the translation of .po entries flagged fuzzy; without it\n"
    "                            their msgid (the English text) stands in, with a warning\n"
    "      --statistics          print each .po source's translated, fuzzy and untranslated count\n"
    "      --werror              treat warnings as errors (nothing is written)\n"
    "  dump FILE [-o OUT]        write FILE back out as a plain source (or .po with --po)\n"
    "      --po                  write a gettext .po file\n"
    "      --template POT        with --po: take each msgid from the template POT by key\n"
    "      --codepage N          decode texts from code page N instead of escaping them; a text\n"
    "                            it cannot decode stays escaped, with a not-decoded warning\n"
    "  template SOURCE [-o FILE] the gettext template of SOURCE: msgctxt = key, msgid = its text\n"
    "  check FILE                report what the library loads and what it ignores, with offsets\n"
    "      --json                the same report as JSON\n"
    "      --dot OUT             also write the walk as a Graphviz DOT graph to OUT (- for standard\n"
    "                            output; the report then goes to standard error)\n"
    "      --svg OUT             also draw that graph as SVG with Graphviz's dot -Tsvg (not in qdf.exe)\n"
    "      --codepage N          show texts decoded from code page N (default: the one the file\n"
    "                            records; another one than that is an error)\n"
    "  show FILE [CODE...]       what DALVIRE_GetErrorMsg returns for each code (default 0..16)\n"
    "      --json                as JSON\n"
    "      --codepage N          show texts decoded from code page N\n"
    "\n"
    "  -q, --quiet               leave out notes\n"
    "  -h, --help                this help\n"
    "  --version                 the version\n"
    "\n"
    "Sources ending in .po or .pot are gettext files; all others are plain KEY = text files.\n"
    "A source is decoded whole before it is read: by a byte-order mark (UTF-8, UTF-16 LE/BE,\n"
    "UTF-32 LE/BE), else a .po file by its header's charset= (Shift_JIS, GBK, Big5, EUC-KR,\n"
    "CP1252, ...), else as UTF-8. One that does not decode is one error naming its line.\n"
    "- is standard input as a source or data file, and standard output with -o -.\n"
    "Valued options also take --option=value. Code pages are numbers or names (cp1252,\n"
    "windows-1250, shift_jis, gbk, big5, euc-kr, utf-8); codes are decimal (08 is 8) or 0x hex.\n"
    "Outputs are written to a temporary file and renamed over the target: a failure keeps\n"
    "the old file; a device or FIFO (/dev/stdout, NUL) is written to in place. An output that\n"
    "is an input (--template included), and inputs that are not regular files, are refused.\n"
    "\n"
    "exit codes:\n"
    "  0  clean: done, nothing to warn about (notes do not count)\n"
    "  1  warnings: done, but something is ignored or suspicious (check and show; dump had to\n"
    "     leave something out; dump, check or show met a text --codepage N cannot decode).\n"
    "     build exits 0 when it wrote FILE, warnings or not;\n"
    "     --werror makes its warnings errors\n"
    "  2  errors: the file is broken, a source is malformed, the command line is wrong, or a\n"
    "     file cannot be read or written (build writes nothing; the old output stays)\n";

int Usage(const std::string& problem) {
  fprintf(stderr, "qdf: %s\nrun \"qdf --help\" for the commands and options\n", problem.c_str());
  return kExitErrors;
}

void PrintDiagnostics(const Diagnostics& d, bool quiet) {
  for (const Diagnostic& item : d.items)
    if (!quiet || item.severity != SEVERITY_NOTE) fprintf(stderr, "%s\n", FormatDiagnostic(item).c_str());
}

// Negative codes are arguments of show, not options.
bool IsNegativeNumber(const std::string& text) {
  int32_t ignored;
  return text.size() > 1 && text[0] == '-' && ParseCode(text, &ignored);
}

struct Options {
  std::vector<std::string> arguments;
  std::string output;
  std::string templateFile;  // dump --template
  std::string dot, svg;      // check --dot OUT, --svg OUT
  uint32_t codepage = 0;
  bool json = false, po = false, useFuzzy = false, werror = false, quiet = false, statistics = false;
};

// Options may come anywhere after the command; "--" ends them.
bool ParseOptions(int argc, char** argv, const std::string& command, Options* o, std::string* problem) {
  bool build = command == "build", dump = command == "dump", templ = command == "template";
  bool report = command == "check" || command == "show";
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // "--name=value" is "--name value", as getopt_long reads it.
    std::string attached;
    bool hasAttached = false;
    size_t equals = a.find('=');
    if (a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      attached = a.substr(equals + 1);
      a.erase(equals);
      hasAttached = true;
    }
    auto Value = [&](std::string* value) {
      if (hasAttached) {
        *value = attached;
        hasAttached = false;
        return true;
      }
      if (i + 1 >= argc) {
        *problem = a + " needs a value";
        return false;
      }
      *value = argv[++i];
      return true;
    };
    if (a == "--") {
      for (++i; i < argc; ++i) o->arguments.push_back(argv[i]);
      break;
    }
    std::string value;
    if ((a == "-o" || a == "--output") && (build || dump || templ)) {
      if (!Value(&o->output)) return false;
      if (o->output.empty()) {
        *problem = a + " needs a file name (or - for standard output)";
        return false;
      }
    } else if (a == "--codepage") {
      if (!Value(&value)) return false;
      if (!ParseCodepage(value, &o->codepage)) {
        *problem = "--codepage wants a code page number or name such as 1252 or cp1252, not \"" + value + "\"";
        return false;
      }
    } else if ((a == "--dot" || a == "--svg") && command == "check") {
      std::string* target = a == "--dot" ? &o->dot : &o->svg;
      if (!Value(target)) return false;
      if (target->empty()) {
        *problem = a + " needs a file name (or - for standard output)";
        return false;
      }
    } else if (a == "--json" && report) {
      o->json = true;
    } else if (a == "--template" && dump) {
      if (!Value(&o->templateFile)) return false;
    } else if (a == "--po" && dump) {
      o->po = true;
    } else if ((a == "--use-fuzzy" || a == "-f") && build) {
      o->useFuzzy = true;
    } else if (a == "--werror" && build) {
      o->werror = true;
    } else if (a == "--statistics" && build) {
      o->statistics = true;
    } else if (a == "-q" || a == "--quiet") {
      o->quiet = true;
    } else if (a.size() > 1 && a[0] == '-' && !(command == "show" && IsNegativeNumber(a))) {
      *problem = "unknown option " + a + " for " + command;
      return false;
    } else {
      o->arguments.push_back(a);
    }
    if (hasAttached) {
      *problem = a + " takes no value";
      return false;
    }
  }
  return true;
}

bool CheckCodepage(uint32_t codepage, bool forBuild) {
  if (!codepage) return true;
  std::string why;
  if (forBuild ? UsableCodepage(codepage, &why) : KnownCodepage(codepage, &why)) return true;
  fprintf(stderr, "qdf: %s\n", why.c_str());
  return false;
}

// Refuses an output that is one of the inputs, by file identity, so that
// neither another spelling nor a link lets a build replace its own source.
bool OutputIsNotInput(const std::string& output, const std::vector<std::string>& inputs) {
  FileIdentity out, in;
  if (IsStandardStream(output) || !IdentifyFile(output, &out)) return true;
  for (const std::string& input : inputs)
    if (!IsStandardStream(input) && IdentifyFile(input, &in) && SameFile(in, out)) {
      fprintf(stderr, "%s: error: the output is the input %s; nothing written [output-is-input]\n",
              output.c_str(), input.c_str());
      return false;
    }
  return true;
}

// The new content of `output` (a file, or standard output for "-"); an
// error names the file and the reason.
bool WriteOutput(const std::string& output, const void* data, size_t size, Diagnostics* d) {
  std::string error;
  if (IsStandardStream(output)) {
    if (WriteStandardOutput(data, size)) return true;
    error = "the write to standard output failed";
  } else if (WriteOutputFile(output, data, size, &error)) {
    return true;
  }
  d->AddAtLine(SEVERITY_ERROR, "write-failed", output, 0, "cannot write: " + error + "; the old file stays");
  return false;
}

// Standard input has no name to tell its kind: a line that opens with
// msgid or msgctxt makes it a .po file.
bool LooksLikePo(const std::string& raw) {
  // Saved as UTF-16 or UTF-32, the keywords have zero bytes between their
  // letters; without those, and without a byte-order mark, they read as ASCII.
  std::string data;
  data.reserve(raw.size());
  for (char c : raw)
    if (c != '\0') data += c;
  data.erase(0, data.find_first_not_of("\xEF\xBB\xBF\xFE\xFF"));
  for (size_t at = 0; at < data.size();) {
    size_t begin = data.find_first_not_of(" \t", at);
    if (begin == std::string::npos) break;
    if (data.compare(begin, 5, "msgid") == 0 || data.compare(begin, 7, "msgctxt") == 0) return true;
    size_t eol = data.find('\n', begin);
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  return false;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads and parses one source; its bytes are gone when this returns. Its
// bytes also go into `hash` when one is given.
bool ParseSourceFile(const std::string& path, const Options& o, ParsedSource* source, Diagnostics* d,
                     Sha256* hash = nullptr) {
  std::string data, error;
  if (!ReadInput(path, &data, &error)) {
    d->AddAtLine(SEVERITY_ERROR, "open-failed", path, 0, "cannot read the source: " + error);
    return false;
  }
  if (hash) hash->Update(data.data(), data.size());
  PoOptions options;
  options.useFuzzy = o.useFuzzy;
  std::string name = IsStandardStream(path) ? std::string("<stdin>") : path;
  bool po = IsStandardStream(path) ? LooksLikePo(data) : SourceKindOf(path) == SOURCE_PO;
  return po ? ParsePoSource(data.data(), data.size(), name, options, source, d)
                                         : ParseKvSource(data.data(), data.size(), name, source, d);
}

// What the library loads from the bytes must be what the messages say.
bool LoadsAsCompiled(const std::vector<uint8_t>& image, const std::vector<Message>& messages,
                     const std::string& output, Diagnostics* d) {
  std::vector<TableEntryInfo> table = LoadedTable(image.data(), image.size());
  const Message* first[ERRMSG_ENTRIES] = {};
  for (const Message& m : messages) {
    int entry = TableEntryForKey(m.key);
    if (entry >= 0 && !first[entry]) first[entry] = &m;
  }
  bool ok = true;
  for (size_t i = 0; i < table.size() && i < ERRMSG_ENTRIES; ++i) {
    const TableEntryInfo& e = table[i];
    if ((first[i] != 0) != e.loaded || (first[i] && first[i]->text != e.text)) {
      d->AddAtLine(SEVERITY_ERROR, "internal", output, 0,
                   "the library would load something else for " + e.key + " than the sources say");
      ok = false;
    }
  }
  return ok;
}

void PrintOne(const Diagnostic& item, void* quiet) {
  if (!*static_cast<const bool*>(quiet) || item.severity != SEVERITY_NOTE)
    fprintf(stderr, "%s\n", FormatDiagnostic(item).c_str());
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
  std::vector<Message> messages;
  {
    CompileOptions options;
    options.codepage = codepage;
    options.sourcesComplete = ok;
    ok = CompileAndReleaseMessages(&sources, options, &messages, &d) && ok;
  }
  std::vector<ParsedSource>().swap(sources);  // the messages hold all that is needed now
  std::vector<uint8_t> image;
  if (ok) {
    image = LayOutMessageFile(messages, QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE + QDF_META_PAYLOAD_SIZE);
    AppendMetadata(&image, metadata);
    ok = LoadsAsCompiled(image, messages, o.output, &d);
  }
  std::vector<Message>().swap(messages);
  if (ok && o.werror && d.Count(SEVERITY_WARNING)) {
    d.AddAtLine(SEVERITY_ERROR, "werror", o.output, 0, "warnings are errors (--werror): nothing written");
    ok = false;
  }
  ok = ok && WriteOutput(o.output, image.data(), image.size(), &d);
  PrintDiagnostics(d, o.quiet);
  // As msgfmt does, a written file is success, warnings or not: make goes on.
  return ok ? kExitClean : kExitErrors;
}

// The data file (or standard input) read whole, then checked the way the
// library reads an image of it; the reports go through it again as they
// are written, so nothing is kept of each record.
StreamedCheck CheckInput(const std::string& path) {
  std::string data, error;
  std::string name = IsStandardStream(path) ? std::string("<stdin>") : path;
  if (!ReadInput(path, &data, &error)) {
    StreamedCheck unread(name);
    unread.MutableReport()->findings.AddAtLine(SEVERITY_ERROR, "open-failed", name, 0, "cannot open the file: " + error);
    return unread;
  }
  return StreamedCheck(std::move(data), name);
}

// The (key, msgid) pairs of the template a .po dump takes its msgids from.
bool ReadTemplateIds(const Options& o, std::vector<std::pair<std::string, std::string>>* ids, Diagnostics* d) {
  ParsedSource source;
  Options plain = o;
  plain.useFuzzy = true;  // a template's entries are what they are
  if (!ParseSourceFile(o.templateFile, plain, &source, d)) return false;
  for (const SourceMessage& m : source.messages) {
    std::string key, id;
    ConversionFailure failure;
    if (!ConvertSourceText(m.key, 65001, &key, &failure) ||
        !ConvertSourceText(m.text, 65001, &id, &failure)) {
      d->AddAtLine(SEVERITY_ERROR, "conversion", source.name, m.line, failure.reason);
      return false;
    }
    ids->push_back(std::make_pair(key, id));
  }
  return true;
}

int Dump(const Options& o) {
  if (o.arguments.size() != 1) return Usage("dump takes one data file");
  if (!o.templateFile.empty() && !o.po) return Usage("--template goes with --po");
  if (!CheckCodepage(o.codepage, false)) return kExitErrors;
  std::vector<std::string> inputs = o.arguments;
  if (!o.templateFile.empty()) inputs.push_back(o.templateFile);
  if (!o.output.empty() && !OutputIsNotInput(o.output, inputs)) return kExitErrors;
  StreamedCheck checked = CheckInput(o.arguments[0]);
  CheckReport& r = *checked.MutableReport();
  if (!r.opened) {
    PrintDiagnostics(r.findings, o.quiet);
    return kExitErrors;
  }
  DumpOptions options;
  options.po = o.po;
  options.codepage = DisplayCodepage(&r, o.codepage);
  if (r.findings.HasId("codepage-mismatch")) {
    Diagnostics mismatch;
    for (const Diagnostic& item : r.findings.items)
      if (item.id == "codepage-mismatch") mismatch.items.push_back(item);
    PrintDiagnostics(mismatch, o.quiet);
    return kExitErrors;
  }
  std::vector<std::pair<std::string, std::string>> ids;
  if (!o.templateFile.empty()) {
    Diagnostics t;
    if (!ReadTemplateIds(o, &ids, &t)) {
      PrintDiagnostics(t, o.quiet);
      return kExitErrors;
    }
    options.templateIds = &ids;
  }
  bool lossy = false;
  // Texts the code page cannot show are only counted while the dump is
  // written; once it is, a second pass to nowhere tells them.
  Diagnostics undecoded;
  undecoded.sink = [](const Diagnostic&, void*) {};
  options.findings = &undecoded;
  Diagnostics d;
  bool written = false;
  if (o.output.empty() || IsStandardStream(o.output)) {
    StandardOutput out(o.output.empty() ? StandardOutput::TEXT : StandardOutput::BYTES);
    WriteDump(checked, options, &out, &lossy);
    written = out.Finish();
    if (!written && !o.output.empty())
      d.AddAtLine(SEVERITY_ERROR, "write-failed", o.output, 0,
                  "cannot write: the write to standard output failed; the old file stays");
  } else {
    FileOutput out(o.output, SystemOutputCalls());
    std::string error;
    written = out.Open(&error);
    if (written) WriteDump(checked, options, &out, &lossy);
    written = written && out.Commit(&error);
    if (!written) d.AddAtLine(SEVERITY_ERROR, "write-failed", o.output, 0, "cannot write: " + error + "; the old file stays");
  }
  if (!written) {
    if (d.items.empty()) d.AddAtLine(SEVERITY_ERROR, "write-failed", "<stdout>", 0, "the write failed");
    PrintDiagnostics(d, o.quiet);
    return kExitErrors;
  }
  if (undecoded.Count(SEVERITY_WARNING)) {
    Diagnostics told;
    told.sink = PrintOne;
    told.sinkContext = const_cast<bool*>(&o.quiet);
    options.findings = &told;
    DiscardOutput nowhere;
    bool again = false;
    WriteDump(checked, options, &nowhere, &again);
  }
  if (lossy)
    fprintf(stderr, "%s: warning: some records could not be written as they are; see the comments "
                    "(qdf check tells more)\n", r.file.c_str());
  // A text the code page does not decode is written escaped and builds back
  // the same, but the code page is suspect: a warning, as for check.
  return lossy || undecoded.Count(SEVERITY_WARNING) ? kExitWarnings : kExitClean;
}

int Template(const Options& o) {
  if (o.arguments.size() != 1) return Usage("template takes one source");
  if (!o.output.empty() && !OutputIsNotInput(o.output, o.arguments)) return kExitErrors;
  Diagnostics d;
  ParsedSource source;
  std::string text, why;
  bool ok = ParseSourceFile(o.arguments[0], o, &source, &d);
  if (ok && !TemplateSource(source, BaseName(o.arguments[0]), &text, &why)) {
    d.AddAtLine(SEVERITY_ERROR, "conversion", source.name, 0, why);
    ok = false;
  }
  if (ok && (o.output.empty() ? !WriteStandardText(text) : !WriteOutput(o.output, text.data(), text.size(), &d))) {
    if (d.items.empty()) d.AddAtLine(SEVERITY_ERROR, "write-failed", "<stdout>", 0, "the write failed");
    ok = false;
  }
  PrintDiagnostics(d, o.quiet);
  return ok ? kExitClean : kExitErrors;
}

// The graph of a check, as DOT or drawn by Graphviz's dot, to its output.
bool WriteGraph(const CheckReplay& r, const Options& o, Diagnostics* d) {
  DotOptions options;
  options.quiet = o.quiet;
  std::string dot = FormatCheckDot(r, options);
  if (!o.dot.empty() && !WriteOutput(o.dot, dot.data(), dot.size(), d)) return false;
  if (o.svg.empty()) return true;
  std::string svg, error;
  RunResult run = RunFilter({"dot", "-Tsvg"}, dot, &svg, &error);
  if (run != RUN_OK) {
    d->AddAtLine(SEVERITY_ERROR, "dot-failed", o.svg, 0, "Graphviz's dot -Tsvg failed: " + error + "; nothing written");
    return false;
  }
  return WriteOutput(o.svg, svg.data(), svg.size(), d);
}

// Whether --svg can be drawn here; says why not before anything is done.
bool CanDrawSvg(const Options& o) {
  if (o.svg.empty()) return true;
  RunResult run = FindProgram("dot");
  if (run == RUN_UNSUPPORTED) {
    fprintf(stderr, "qdf: --svg is not available in qdf.exe; write the graph with --dot OUT and draw it with "
                    "Graphviz: dot -Tsvg OUT -o OUT.svg\n");
    return false;
  }
  if (run == RUN_NOT_FOUND) {
    fprintf(stderr, "qdf: --svg needs Graphviz's dot program, which is not on the PATH; install Graphviz "
                    "(on Debian: apt-get install graphviz) or write the graph with --dot OUT\n");
    return false;
  }
  return true;  // a dot that is there but fails says so when it draws
}

int Check(const Options& o) {
  if (o.arguments.size() != 1) return Usage("check takes one data file");
  if (!CheckCodepage(o.codepage, false)) return kExitErrors;
  if (IsStandardStream(o.dot) && IsStandardStream(o.svg)) return Usage("--dot and --svg cannot both be -");
  if (!o.dot.empty() && !OutputIsNotInput(o.dot, o.arguments)) return kExitErrors;
  if (!o.svg.empty() && !OutputIsNotInput(o.svg, o.arguments)) return kExitErrors;
  if (!CanDrawSvg(o)) return kExitErrors;
  StreamedCheck checked = CheckInput(o.arguments[0]);
  CheckReport& r = *checked.MutableReport();
  const uint32_t codepage = DisplayCodepage(&r, o.codepage);
  AddDecodingFindings(&r, codepage);
  Diagnostics graph;
  bool drawn = (o.dot.empty() && o.svg.empty()) || WriteGraph(checked, o, &graph);
  ReportOptions options;
  options.codepage = codepage;
  options.quiet = o.quiet;
  // With the graph on standard output, the report goes to standard error.
  const bool toErrors = IsStandardStream(o.dot) || IsStandardStream(o.svg);
  StandardOutput out(toErrors ? StandardOutput::ERRORS : StandardOutput::TEXT);
  if (o.json) WriteCheckJson(checked, options, &out);
  else WriteCheckText(checked, options, &out);
  if (!out.Finish() && !toErrors) return kExitErrors;
  if (!drawn) {
    PrintDiagnostics(graph, o.quiet);
    return kExitErrors;
  }
  return r.ExitCode();
}

int Show(const Options& o) {
  if (o.arguments.empty()) return Usage("show takes a data file");
  if (!CheckCodepage(o.codepage, false)) return kExitErrors;
  const std::string& path = o.arguments[0];
  std::vector<int32_t> codes;
  for (size_t i = 1; i < o.arguments.size(); ++i) {
    int32_t code;
    if (!ParseCode(o.arguments[i], &code))
      return Usage("\"" + o.arguments[i] + "\" is not a 32-bit code: give a decimal number or 0x hexadecimal, "
                   "from -2147483648 to 2147483647");
    codes.push_back(code);
  }
  if (codes.empty())
    for (int32_t c = 0; c <= ERRMSG_NUMBERED; ++c) codes.push_back(c);
  // Read once, without blocking and only if it is a regular file (checked on
  // the open handle); the library then loads those bytes, so nothing swapped
  // in at the path afterwards is ever opened.
  std::string data, error;
  if (!ReadInput(path, &data, &error)) {
    fprintf(stderr, "%s: error: cannot open the file: %s [open-failed]\n", path.c_str(), error.c_str());
    return kExitErrors;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<LookupResult> results = LookUpCodesInImage(bytes, data.size(), codes);
  // The file's record says which code page its texts are in; texts that
  // code page cannot show are shown escaped and warned about once an entry,
  // naming the record that gave the text.
  Diagnostics undecoded;
  CheckReport r;
  r.file = IsStandardStream(path) ? std::string("<stdin>") : path;
  r.opened = true;
  r.hasMetadata = QdfReadMetadata(bytes, data.size(), &r.metadata);
  const uint32_t codepage = DisplayCodepage(&r, o.codepage);
  for (const Diagnostic& item : r.findings.items)
    if (item.id == "codepage-mismatch") undecoded.items.push_back(item);
  undecoded.AddAtLine(SEVERITY_NOTE, "recorded", r.file, 0, DescribeMetadata(r));
  bool anyUndecoded = false;
  for (const LookupResult& l : results) anyUndecoded = anyUndecoded || (codepage && !WhyNotDecoded(codepage, l.text).empty());
  // Only a text the code page cannot show needs the walk, for its record's
  // offset; the bytes go to it, as the lookups are done.
  if (anyUndecoded) r = StreamedCheck(std::move(data), r.file).Report();
  if (anyUndecoded) {
    bool warned[ERRMSG_ENTRIES] = {};
    for (const LookupResult& l : results) {
      if (l.entry < 0 || l.entry >= ERRMSG_ENTRIES || warned[l.entry]) continue;
      warned[l.entry] = true;
      int64_t record = (size_t)l.entry < r.table.size() ? r.table[l.entry].record : -1;
      WarnIfNotDecoded(&undecoded, r.file, record, ErrMsgTable[l.entry].key, "text", l.text, codepage);
    }
  }
  std::string out = o.json ? "[" : "";
  for (size_t i = 0; i < results.size(); ++i) {
    const LookupResult& l = results[i];
    std::string text = DisplayText(l.text, codepage);
    if (o.json)
      out += std::string(i ? ",\n " : "\n ") + "{\"code\": " + std::to_string(l.code) +
             ", \"entry\": " + (l.entry >= 0 ? JsonString(ErrMsgTable[l.entry].key) : std::string("null")) +
             ", \"text\": " + JsonString(text) + ", \"text_hex\": " + JsonString(HexBytes(l.text)) +
             ", \"rule\": " + JsonString(l.rule) + "}";
    else
      out += std::to_string(l.code) + ": \"" + text + "\"  (" + l.rule + ")\n";
  }
  if (o.json) out += "\n]\n";
  if (!WriteStandardText(out)) return kExitErrors;
  PrintDiagnostics(undecoded, o.quiet);
  return undecoded.ExitCode();
}

}  // namespace

int QdfMain(int argc, char** argv) {
  PrepareFileIo();
  if (argc < 2) return Usage("no command given");
  std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    WriteStandardText(kUsage);
    return kExitClean;
  }
  if (command == "--version") {
    WriteStandardText(std::string("qdf ") + QDF_VERSION + "\n");
    return kExitClean;
  }
  for (int i = 2; i < argc; ++i)
    if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
      WriteStandardText(kUsage);
      return kExitClean;
    }
  if (command != "build" && command != "dump" && command != "check" && command != "show" && command != "template")
    return Usage("unknown command \"" + command + "\"");
  Options o;
  std::string problem;
  if (!ParseOptions(argc, argv, command, &o, &problem)) return Usage(problem);
  if (command == "build") return Build(o);
  if (command == "dump") return Dump(o);
  if (command == "check") return Check(o);
  if (command == "template") return Template(o);
  return Show(o);
}

#ifdef _WIN32
// The command line as the system holds it, UTF-16, so that every path works;
// from here on it is UTF-8.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(WideToUtf8(wargv[i]));
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(0);
  return QdfMain(argc, argv.data());
}
#else
int main(int argc, char** argv) { return QdfMain(argc, argv); }
#endif

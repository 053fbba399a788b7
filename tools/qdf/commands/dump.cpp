/*
 * Checks the one data file given by streaming it through a check, then writes it back out as a
 * plain or .po source to standard output or to a file that is committed only when the whole dump
 * was written. A file that could not be opened, or whose findings include a codepage-mismatch,
 * stops it before anything is written. Texts the code page cannot decode are collected silently
 * during the real write. When there are any, a second write to a discarding output prints them.
 * Exit 2 on any failure, 1 when lossy or undecoded, else 0.
 */
#include "tools/qdf/commands/dump.h"

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/qdf/dump.h"
#include "tools/qdf/fileio.h"
#include "tools/qdf/textcode.h"

namespace {

// The (key, msgid) pairs of the template a .po dump takes its msgids from.
bool ReadTemplateIds(const Options& o, std::vector<std::pair<std::string, std::string>>* ids, Diagnostics* d) {
  ParsedSource source;
  Options plain = o;
  plain.useFuzzy = true;  // a template's entries are what they are
  if (!ParseSourceFile(o.templateFile, plain, &source, d)) return false;
  for (const SourceMessage& m : source.messages) {
    std::string key, id;
    ConversionFailure failure;
    // Keys and msgids are converted with code page 65001 (UTF-8). The first text that fails stops
    // the whole template with its line's error.
    if (!ConvertSourceText(m.key, 65001, &key, &failure) ||
        !ConvertSourceText(m.text, 65001, &id, &failure)) {
      d->AddAtLine(SEVERITY_ERROR, "conversion", source.name, m.line, failure.reason);
      return false;
    }
    ids->push_back(std::make_pair(key, id));
  }
  return true;
}

}  // namespace

int Dump(const Options& o) {
  if (o.arguments.size() != 1) return Usage("dump takes one data file");
  if (!o.templateFile.empty() && !o.po) return Usage("--template goes with --po");
  if (!CheckCodepage(o.codepage, false)) return kExitErrors;
  // The template counts as an input too, so -o cannot name it.
  std::vector<std::string> inputs = o.arguments;
  if (!o.templateFile.empty()) inputs.push_back(o.templateFile);
  if (!o.output.empty() && !OutputIsNotInput(o.output, inputs)) return kExitErrors;
  StreamedCheck checked = CheckInput(o.arguments[0]);
  CheckReport& r = *checked.MutableReport();
  // An unread file has only its open-failed finding; there is nothing to dump.
  if (!r.opened) {
    PrintDiagnostics(r.findings, o.quiet);
    return kExitErrors;
  }
  DumpOptions options;
  options.po = o.po;
  options.codepage = DisplayCodepage(&r, o.codepage);
  // Only the mismatch findings are printed here; the check's other findings are not.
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
  // The empty sink takes each finding without printing it, so the first pass stays silent.
  undecoded.sink = [](const Diagnostic&, void*) {};
  options.findings = &undecoded;
  Diagnostics d;
  bool written = false;
  if (o.output.empty() || IsStandardStream(o.output)) {
    // No -o and -o - both go to standard output, each in its own mode.
    StandardOutput out(o.output.empty() ? StandardOutput::TEXT : StandardOutput::BYTES);
    WriteDump(checked, options, &out, &lossy);
    written = out.Finish();
    // With no -o, the message comes from the generic fallback below instead.
    if (!written && !o.output.empty())
      d.AddAtLine(SEVERITY_ERROR, "write-failed", o.output, 0,
                  "cannot write: the write to standard output failed; the old file stays");
  } else {
    FileOutput out(o.output, SystemOutputCalls());
    std::string error;
    // A failed Open skips the dump. Commit runs only after a complete write, and the error names
    // whichever step failed.
    written = out.Open(&error);
    if (written) WriteDump(checked, options, &out, &lossy);
    written = written && out.Commit(&error);
    if (!written) d.AddAtLine(SEVERITY_ERROR, "write-failed", o.output, 0, "cannot write: " + error + "; the old file stays");
  }
  if (!written) {
    // A standard output failure with no -o has no message yet; this supplies one.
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
    // The second pass's own lossy flag is thrown away, so it cannot change the first pass's
    // result.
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

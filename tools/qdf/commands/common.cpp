#include "tools/qdf/commands/common.h"

#include <stdio.h>

#include <utility>

#include "tools/qdf/fileio.h"
#include "tools/qdf/textcode.h"

int Usage(const std::string& problem) {
  fprintf(stderr, "qdf: %s\nrun \"qdf --help\" for the commands and options\n", problem.c_str());
  return kExitErrors;
}

void PrintDiagnostics(const Diagnostics& d, bool quiet) {
  for (const Diagnostic& item : d.items)
    if (!quiet || item.severity != SEVERITY_NOTE) fprintf(stderr, "%s\n", FormatDiagnostic(item).c_str());
}

void PrintOne(const Diagnostic& item, void* quiet) {
  if (!*static_cast<const bool*>(quiet) || item.severity != SEVERITY_NOTE)
    fprintf(stderr, "%s\n", FormatDiagnostic(item).c_str());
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

namespace {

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

}  // namespace

bool ParseSourceFile(const std::string& path, const Options& o, ParsedSource* source, Diagnostics* d,
                     Sha256* hash) {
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

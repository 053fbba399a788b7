#include "tools/qdf/commands/show.h"

#include <stdio.h>

#include <utility>

#include "messages/messages.h"
#include "tools/qdf/check.h"
#include "tools/qdf/escape.h"
#include "tools/qdf/fileio.h"
#include "tools/qdf/lookup.h"
#include "tools/qdf/numbers.h"
#include "tools/qdf/report.h"
#include "tools/qdf/textcode.h"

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

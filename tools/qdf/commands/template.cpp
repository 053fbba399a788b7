/*
 * Builds a gettext template from one parsed source and writes it out. TemplateSource copies the
 * project and creation date from the source's header into a fixed template header, then appends
 * one entry per message, with key and text converted to UTF-8. Template checks the command line,
 * parses the source, calls TemplateSource, writes to a file or standard output, and prints the
 * diagnostics gathered on the way.
 */
#include "tools/qdf/commands/template.h"

#include "tools/qdf/escape.h"
#include "tools/qdf/fileio.h"
#include "tools/qdf/textcode.h"

namespace {

// The value of a "Name: value" line of a .po header, or `otherwise`.
std::string HeaderField(const std::string& header, const std::string& name, const std::string& otherwise) {
  // Scans line by line and matches only at a line's start, case-sensitively. For
  // "POT-Creation-Date: 2x\n" it returns "2x". A present but empty field gives "", not
  // `otherwise`.
  for (size_t at = 0; at < header.size();) {
    size_t end = header.find('\n', at);
    if (end == std::string::npos) end = header.size();
    if (header.compare(at, name.size() + 2, name + ": ") == 0) return header.substr(at + name.size() + 2, end - at - name.size() - 2);
    at = end + 1;
  }
  return otherwise;
}

std::string BaseName(const std::string& path) {
  // Both separators count, so "dir\\sub/a.po" gives "a.po".
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool TemplateSource(const ParsedSource& source, const std::string& base, std::string* out, std::string* why) {
  std::string t =
      "# Template of the printer driver's error messages.\n"
      "#\n"
      "# Each entry's msgctxt is the key the library looks up (ERMSG_00 to ERMSG_15\n"
      "# for error codes 0 to 15, ERMSG_XX for every other code) and its msgid the\n"
      "# English text. A translation keeps msgctxt and msgid and puts its text in\n"
      "# msgstr, under 290 bytes in the language's ANSI code page, which the header\n"
      "# names as X-Codepage. Made by qdf template from " + base + ".\n"
      "#\n"
      "#, fuzzy\n"
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Project-Id-Version: " + EscapeC(HeaderField(source.header, "Project-Id-Version", "PACKAGE VERSION"), ESCAPE_UTF8) + "\\n\"\n"
      "\"Report-Msgid-Bugs-To: \\n\"\n"
      "\"POT-Creation-Date: " + EscapeC(HeaderField(source.header, "POT-Creation-Date", "YEAR-MO-DA HO:MI+ZONE"), ESCAPE_UTF8) + "\\n\"\n"
      "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
      "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
      "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
      "\"Language: \\n\"\n"
      "\"MIME-Version: 1.0\\n\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  // The first text that fails to convert stops the loop, and `out` is left untouched.
  for (const SourceMessage& m : source.messages) {
    std::string key, text;
    ConversionFailure failure;
    // The template is UTF-8 whatever the source's charset was.
    if (!ConvertSourceText(m.key, 65001, &key, &failure) ||
        !ConvertSourceText(m.text, 65001, &text, &failure)) {
      *why = "entry at line " + std::to_string(m.line) + ": " + failure.reason;
      return false;
    }
    // Source order is kept, and msgstr stays empty for the translator.
    t += "\nmsgctxt \"" + EscapeC(key, ESCAPE_UTF8) + "\"\nmsgid \"" + EscapeC(text, ESCAPE_UTF8) + "\"\nmsgstr \"\"\n";
  }
  *out = t;
  return true;
}

int Template(const Options& o) {
  if (o.arguments.size() != 1) return Usage("template takes one source");
  // A named output that fails this check ends the command before the source is parsed.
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
    // This generic error is added only when the write left no diagnostic of its own, so a specific
    // one is not doubled.
    if (d.items.empty()) d.AddAtLine(SEVERITY_ERROR, "write-failed", "<stdout>", 0, "the write failed");
    ok = false;
  }
  PrintDiagnostics(d, o.quiet);
  return ok ? kExitClean : kExitErrors;
}

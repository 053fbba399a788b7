/*
 * Wraps the qdf library's parse, compile, layout and check calls, and a run of the qdf program
 * through the shell, so a test reaches each in one call. ParseOne picks the reader from the file
 * name's kind. BuildBytes chains ParseOne into CompileMessages and LayOutMessageFile, and returns
 * no bytes at the first step that fails, leaving the findings in the caller's Diagnostics. Qdf
 * sends the program's streams to files under the test's directory and reads them back once the
 * command ends.
 */
#include "tests/qdf/qdf_test_util.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tools/qdf/escape.h"
#include "tools/qdf/metadata.h"
#include "tools/qdf/source.h"

std::string FindingIds(const Diagnostics& d) {
  std::string ids;
  // The space goes only between ids, so one finding gives "x" and none gives an empty string.
  for (const Diagnostic& item : d.items) ids += (ids.empty() ? "" : " ") + item.id;
  return ids;
}

std::string Describe(const Diagnostics& d) {
  std::string out;
  for (const Diagnostic& item : d.items) out += FormatDiagnostic(item) + "\n";
  return out;
}

bool ParseOne(const std::string& name, const std::string& text, ParsedSource* out, Diagnostics* d,
              bool useFuzzy) {
  if (SourceKindOf(name) == SOURCE_PO) {
    PoOptions options;
    options.useFuzzy = useFuzzy;
    return ParsePoSource(text.data(), text.size(), name, options, out, d);
  }
  return ParseKvSource(text.data(), text.size(), name, out, d);
}

std::vector<uint8_t> BuildBytes(const std::string& name, const std::string& text, uint32_t codepage,
                                Diagnostics* d) {
  ParsedSource source;
  if (!ParseOne(name, text, &source, d)) return {};
  CompileOptions options;
  options.codepage = codepage;
  std::vector<Message> messages;
  // The one parsed source is compiled on its own, and the code page is set only here.
  if (!CompileMessages({source}, options, &messages, d)) return {};
  return LayOutMessageFile(messages);
}

std::string TableOf(const CheckReport& r) {
  std::string out;
  for (const TableEntryInfo& e : r.table)
    if (e.loaded) out += e.key + "=" + EscapeC(e.text, ESCAPE_BYTES) + "|";
  return out;
}

CheckReport Check(const QdfImage& image) {
  return CheckDataBytes(image.bytes.data(), image.bytes.size(), "fixture.qdf");
}

std::vector<QdfMessage> AsBuilderMessages(const std::vector<Message>& messages) {
  std::vector<QdfMessage> out;
  for (const Message& m : messages) out.push_back({m.key, m.text});
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

std::string WriteText(const TempDir& dir, const std::string& name, const std::string& text) {
  return dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

Outcome Qdf(const TempDir& dir, const std::string& arguments, const std::string& prefix) {
  std::string out = dir.path() + "/stdout", err = dir.path() + "/stderr";
  std::string command = prefix + " '" + QDF_PROGRAM + "' " + arguments + " >" + out + " 2>" + err;
  int status = system(command.c_str());
  Outcome r;
  // A normal exit gives its status. A signal gives 128 plus its number, as a shell reports it:
  // SIGKILL (9) gives 137. Anything else gives 128.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

std::string LibraryPart(const std::string& bytes) {
  QdfMetadata m;
  // When the metadata cannot be read, the bytes come back unchanged.
  if (!QdfReadMetadata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m)) return bytes;
  std::string plain = bytes.substr(0, m.entryOffset);
  const uint32_t limit = QDF_FIRST_ENTRY + QDF_ENTRY_SIZE + QDF_COUNT_BLOCK_SIZE;
  // Both chain words get the same limit, written little-endian one byte at a time, into the copy
  // that ends at entryOffset.
  for (uint32_t at : {(uint32_t)QDF_HEADER_DIRECTORY_LIMIT, (uint32_t)(QDF_FIRST_ENTRY + QDF_ENTRY_NEXT_ENTRY)})
    for (int i = 0; i < 4; ++i) plain[at + i] = (char)(limit >> (8 * i));
  return plain;
}

/*
 * Reports which code page a data file's texts will be decoded in, and whether that disagrees with
 * this system's ANSI code page. CodePagesOf reads the whole file, up to a size cap, to get the
 * metadata qdf recorded. It sets `used` to the recorded code page, or to the ANSI one when none is
 * recorded, and adds one warning in three cases: metadata without a code page, no metadata, or a
 * recorded code page other than the ANSI one. AddCodePageFindings turns these facts into fields of
 * a doctor step and fails the step only on a mismatch.
 */
#include "tools/host/codepages.h"

#include <windows.h>

#include <vector>

#include "tools/host/doctor.h"
#include "tools/host/system_facts.h"
#include "tools/qdf/metadata.h"

namespace host {

namespace {

// Data files are small; one larger than this is read no further.
const DWORD kMaxDataFileBytes = 64u << 20;

// The metadata qdf build writes behind the message section, read by qdf's
// own reader; false when the file has none (an older build) or cannot be read.
bool ReadRecordedMetadata(const std::string& dataFilePath, QdfMetadata* metadata) {
  std::wstring wide = WidePathOf(dataFilePath);
  // A path that cannot be widened gives an empty string and is treated like a file that cannot be
  // opened.
  HANDLE file = wide.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  std::vector<uint8_t> bytes;
  DWORD got = 0;
  // A file over the cap, or one whose size cannot be read, is not read at all and counts as having
  // no metadata.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kMaxDataFileBytes;
  if (ok) {
    bytes.resize((size_t)size.QuadPart);
    // An empty file skips ReadFile; the metadata reader then gets zero bytes and decides for
    // itself.
    ok = bytes.empty() || (ReadFile(file, bytes.data(), (DWORD)bytes.size(), &got, nullptr) && got == bytes.size());
  }
  CloseHandle(file);
  return ok && QdfReadMetadata(bytes.data(), bytes.size(), metadata);
}

}  // namespace

std::string CodePageName(uint32_t codepage) {
  static const struct {
    uint32_t codepage;
    const char* name;
  } kNames[] = {{874, "Thai"},          {932, "Japanese"},       {936, "Simplified Chinese"},
                {949, "Korean"},        {950, "Traditional Chinese"}, {1250, "Central European"},
                {1251, "Cyrillic"},     {1252, "Western European"}, {1253, "Greek"},
                {1254, "Turkish"},      {1255, "Hebrew"},         {1256, "Arabic"},
                {1257, "Baltic"},       {1258, "Vietnamese"},     {437, "OEM United States"},
                {850, "OEM Multilingual Latin 1"}, {866, "OEM Russian"}, {65001, "UTF-8"}};
  for (const auto& n : kNames)
    if (n.codepage == codepage) return std::to_string(codepage) + " (" + n.name + ")";
  return std::to_string(codepage);
}

CodePageFacts CodePagesOf(const std::string& dataFilePath) {
  CodePageFacts facts;
  facts.ansi = GetACP();
  facts.oem = GetOEMCP();
  QdfMetadata metadata;
  bool hasMetadata = ReadRecordedMetadata(dataFilePath, &metadata);
  // A recorded code page of 0 counts as none, so such a file is decoded in the ANSI code page,
  // just like a file without metadata.
  facts.recorded = hasMetadata && metadata.codepage != 0;
  facts.recordedCodePage = facts.recorded ? metadata.codepage : 0;
  facts.used = facts.recorded ? facts.recordedCodePage : facts.ansi;
  // At most one warning is added: for metadata that names no code page, for no readable metadata,
  // or for a mismatch. A recorded code page equal to the ANSI one adds nothing.
  if (hasMetadata && !facts.recorded) {
    facts.warnings.push_back("the data file records that its texts were not converted to a code page (qdf build "
                             "without one): they are taken as this system's ANSI code page " +
                             CodePageName(facts.ansi) + ", which they may not be in");
  } else if (!facts.recorded) {
    facts.warnings.push_back("the data file records no code page (it was built by an older qdf): its texts are "
                             "taken as this system's ANSI code page " + CodePageName(facts.ansi) +
                             ", which may not be the one it was built for");
  } else if (facts.recordedCodePage != facts.ansi) {
    facts.mismatch = true;
    facts.warnings.push_back(
        "the data file was built for code page " + CodePageName(facts.recordedCodePage) +
        " and this system's ANSI code page is " + CodePageName(facts.ansi) +
        ": a host here shows every message text garbled, as characters of the wrong script; install the data "
        "file built for code page " + std::to_string(facts.ansi) + " (the translation for this system's "
        "language), or set the system locale for non-Unicode programs to a language of code page " +
        std::to_string(facts.recordedCodePage));
  }
  return facts;
}

void AddCodePageFindings(const std::string& dataFilePath, Step* step) {
  AddCodePageFindings(CodePagesOf(dataFilePath), step);
}

void AddCodePageFindings(const CodePageFacts& facts, Step* step) {
  step->String("codepage", facts.recorded ? std::to_string(facts.recordedCodePage) : "not recorded");
  step->Number("ansi_codepage", facts.ansi);
  if (facts.mismatch && step->ok) {
    // The detail gets the whole warning appended. The remedy keeps only the text after the
    // warning's first ": ", which begins at the advice, since CodePageName adds no colon.
    step->Fail(step->detail + "; " + facts.warnings[0], facts.warnings[0].substr(facts.warnings[0].find(": ") + 2));
  } else if (facts.mismatch) {
    // A step that already failed keeps its own remedy; the mismatch only extends its detail.
    step->detail += "; " + facts.warnings[0];
  } else if (!facts.warnings.empty()) {
    // Without a mismatch the warnings become a list field and leave the step's outcome unchanged.
    step->List("warnings", facts.warnings);
  }
}

}  // namespace host

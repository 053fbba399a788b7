// The reports of a check: the text for people and the JSON for machines,
// each written as the check's records and findings are gone through again,
// so that neither is ever held whole.
#ifndef TRAMOLE_TOOLS_QDF_REPORT_H
#define TRAMOLE_TOOLS_QDF_REPORT_H

#include <stdint.h>

#include <string>

#include "tools/qdf/check.h"
#include "tools/qdf/diagnostics.h"
#include "tools/qdf/fileio.h"

struct ReportOptions {
  uint32_t codepage = 0;  // decode texts from this code page for display; 0 shows bytes
  bool quiet = false;     // leave notes out, from the list and from the count
};

// The report as text, or as JSON, into `out`; the caller finishes it.
void WriteCheckText(const CheckReplay& check, const ReportOptions& options, OutputStream* out);
void WriteCheckJson(const CheckReplay& check, const ReportOptions& options, OutputStream* out);

// The same for a report that holds its records and findings, as a string.
std::string FormatCheckText(const CheckReport& report, const ReportOptions& options);
std::string FormatCheckJson(const CheckReport& report, const ReportOptions& options);

// A text for display: decoded when the code page allows it exactly, else
// printable ASCII with escapes. Quotes not included.
std::string DisplayText(const std::string& bytes, uint32_t codepage);

// A `not-decoded` warning when the code page cannot show a record's key or
// text exactly, so that it is shown escaped: the wrong --codepage, or bytes
// that are no text. It names the record by key and offset (-1: none known).
// Returns whether it warned.
bool WarnIfNotDecoded(Diagnostics* d, const std::string& file, int64_t record, const std::string& key,
                      const char* part, const std::string& bytes, uint32_t codepage);

// The same with the reason already known: `why` as WhyNotDecoded gives it,
// empty when the code page shows the bytes exactly.
bool WarnNotDecoded(Diagnostics* d, const std::string& file, int64_t record, const std::string& key, const char* part,
                    const std::string& why, uint32_t codepage);

// The same for every text the library loaded.
void AddDecodingFindings(CheckReport* report, uint32_t codepage);

#endif

/*
 * Runs the data-file check on a path and returns its JSON report in the given codepage, without
 * trailing line breaks.
 */
#include "tools/host/qdf_findings.h"

#include "tools/qdf/check.h"
#include "tools/qdf/report.h"

namespace host {

std::string QdfCheckJson(const std::string& path, uint32_t codepage) {
  CheckReport check = CheckDataFile(path);
  ReportOptions options;
  options.codepage = codepage;
  std::string json = FormatCheckJson(check, options);
  while (!json.empty() && (json.back() == '\n' || json.back() == '\r')) json.pop_back();
  return json;
}

}  // namespace host

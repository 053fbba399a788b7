#include "tools/qdf/commands/check.h"

#include <stdio.h>

#include "tools/qdf/check.h"
#include "tools/qdf/dot.h"
#include "tools/qdf/fileio.h"
#include "tools/qdf/report.h"

namespace {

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

}  // namespace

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

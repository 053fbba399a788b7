#include "tools/qdf/commands/check.h"

#include <stdio.h>

#include "tools/qdf/check.h"
#include "tools/qdf/fileio.h"

namespace {

// The graph of a check, as DOT or drawn by Graphviz's dot, to its output.
bool WriteGraph(const CheckReport& r, const Options& o, Diagnostics* d) {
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
  CheckReport r = CheckInput(o.arguments[0]);
  const uint32_t codepage = DisplayCodepage(&r, o.codepage);
  AddDecodingFindings(&r, codepage);
  // The graph is drawn from the whole report: its labels point into the findings.
  Diagnostics graph;
  bool drawn = (o.dot.empty() && o.svg.empty()) || WriteGraph(r, o, &graph);
  if (o.quiet) {
    std::vector<Diagnostic> kept;
    for (const Diagnostic& d : r.findings.items)
      if (d.severity != SEVERITY_NOTE) kept.push_back(d);
    r.findings.items.swap(kept);
  }
  ReportOptions options;
  options.codepage = codepage;
  std::string text = o.json ? FormatCheckJson(r, options) : FormatCheckText(r, options);
  // With the graph on standard output, the report goes to standard error.
  if (IsStandardStream(o.dot) || IsStandardStream(o.svg)) fputs(text.c_str(), stderr);
  else if (!WriteStandardText(text)) return kExitErrors;
  if (!drawn) {
    PrintDiagnostics(graph, o.quiet);
    return kExitErrors;
  }
  return r.ExitCode();
}

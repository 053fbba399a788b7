// The doctor's report as text for people and as one JSON object for
// scripts; both show the same steps, values and verdict. Names and paths
// come from files and the system: the text shows their control characters
// and stray bytes as \xNN, the JSON escapes them, so neither can be forged.
#include <string.h>

#include "tools/common/json.h"
#include "tools/host/doctor.h"
#include "tools/host/system_facts.h"

namespace host {

namespace {

// Text report form of a field's value: booleans as yes/no, an empty list as "(none)", items joined
// with ", " (items {"a", "b"} give "a, b"), and every other kind through TextSafe.
std::string FieldText(const Field& f) {
  switch (f.kind) {
    case Field::kBool: return f.flag ? "yes" : "no";
    case Field::kList: {
      if (f.items.empty()) return "(none)";
      std::string out;
      for (const std::string& item : f.items) out += (out.empty() ? "" : ", ") + TextSafe(item);
      return out;
    }
    default: return TextSafe(f.text);
  }
}

// One heading line (name, passed or FAILED, and the error only when the step has one), then the
// detail and each field, each on its own indented line.
void PrintStep(const Step& step, FILE* out) {
  fprintf(out, "%s: %s", step.name.c_str(), step.ok ? "passed" : "FAILED");
  if (step.hasError) fprintf(out, ", error %lu", (unsigned long)step.error);
  fprintf(out, "\n  %s\n", TextSafe(step.detail).c_str());
  for (const Field& f : step.fields) fprintf(out, "  %s: %s\n", f.key.c_str(), FieldText(f).c_str());
}

// Bytes that are not UTF-8 (an import name, a text in a code page) come
// out as the text \xNN, as in the text report.
void PrintJsonString(const std::string& text, FILE* out) {
  fputs(JsonString(text, JSON_BAD_BYTES_ESCAPE).c_str(), out);
}

// Writes only "key": value, with no braces or separator; the caller supplies the comma. A number's
// text is written unquoted, so it must already be valid JSON number text.
void PrintJsonField(const Field& f, FILE* out) {
  PrintJsonString(f.key, out);
  fputs(": ", out);
  switch (f.kind) {
    case Field::kString: PrintJsonString(f.text, out); break;
    case Field::kNumber: fputs(f.text.c_str(), out); break;
    case Field::kBool: fputs(f.flag ? "true" : "false", out); break;
    case Field::kList:
      fputc('[', out);
      for (size_t i = 0; i < f.items.size(); ++i) {
        if (i) fputs(", ", out);
        PrintJsonString(f.items[i], out);
      }
      fputc(']', out);
      break;
  }
}

}  // namespace

// JSON mode leaves the top object open inside the "steps" array. PrintReportStep fills that array
// and PrintReportTail closes both, so the three must run in that order with the same `json` flag.
void PrintReportHead(const Report& report, bool json, FILE* out) {
  if (!json) {
    fprintf(out, "tramole-host doctor: printer \"%s\", %s\n", TextSafe(report.printer).c_str(),
            report.entry.empty() ? "all five entry points" : ("entry point " + report.entry).c_str());
    return;
  }
  fputs("{\"printer\": ", out);
  PrintJsonString(report.printer, out);
  fputs(", \"export\": ", out);
  // An empty entry means all entry points were run; JSON shows that as "export": null.
  if (report.entry.empty()) fputs("null", out);
  else PrintJsonString(report.entry, out);
  // The chains and their steps, in the order they run.
  fputs(", \"chains\": {", out);
  // Each chain lists the names of the kStepTable rows whose chain matches, in table order.
  const char* const chains[] = {kChainMessages, kChainForwarding};
  for (int c = 0; c < 2; ++c) {
    fputs(c ? ", " : "", out);
    PrintJsonString(chains[c], out);
    fputs(": [", out);
    bool first = true;
    for (const StepInfo& info : kStepTable) {
      if (strcmp(info.chain, chains[c]) != 0) continue;
      fputs(first ? "" : ", ", out);
      PrintJsonString(info.name, out);
      first = false;
    }
    fputc(']', out);
  }
  fputs("}, \"steps\": [", out);
}

// `first` matters only to JSON, where it decides whether a comma comes before the object. Each
// field becomes a member of the step's own object, after step, ok, error and detail.
void PrintReportStep(const Step& step, bool json, bool first, FILE* out) {
  if (!json) {
    PrintStep(step, out);
    return;
  }
  fputs(first ? "\n  {\"step\": " : ",\n  {\"step\": ", out);
  PrintJsonString(step.name, out);
  fprintf(out, ", \"ok\": %s, \"error\": ", step.ok ? "true" : "false");
  if (step.hasError) fprintf(out, "%lu", (unsigned long)step.error);
  else fputs("null", out);
  fputs(", \"detail\": ", out);
  PrintJsonString(step.detail, out);
  for (const Field& f : step.fields) {
    fputs(", ", out);
    PrintJsonField(f, out);
  }
  fputc('}', out);
}

void PrintReportTail(const Report& report, bool json, FILE* out) {
  // failed and failedMessages index report.steps; a negative value means none, and any other value
  // must be a valid index.
  const char* failed = report.failed < 0 ? nullptr : report.steps[(size_t)report.failed].name.c_str();
  const char* failedMessages =
      report.failedMessages < 0 ? nullptr : report.steps[(size_t)report.failedMessages].name.c_str();
  if (!json) {
    fprintf(out, "verdict: %s\n", TextSafe(report.verdict).c_str());
    fprintf(out, "failed step: %s\n", failed ? failed : "none");
    fprintf(out, "messages verdict: %s\n", TextSafe(report.messagesVerdict).c_str());
    fprintf(out, "messages failed step: %s\n", failedMessages ? failedMessages : "none");
    return;
  }
  // Closes the steps array opened by PrintReportHead.
  fputs("],\n \"failed_step\": ", out);
  if (failed) PrintJsonString(failed, out);
  else fputs("null", out);
  fputs(", \"messages_failed_step\": ", out);
  if (failedMessages) PrintJsonString(failedMessages, out);
  else fputs("null", out);
  fputs(", \"verdict\": ", out);
  PrintJsonString(report.verdict, out);
  fputs(", \"messages_verdict\": ", out);
  PrintJsonString(report.messagesVerdict, out);
  // The observed calls appear only in the JSON form; the text report leaves them out.
  fputs(",\n \"observed\": [", out);
  for (size_t i = 0; i < report.observed.size(); ++i) {
    const ObservedCall& o = report.observed[i];
    fputs(i ? ",\n  {\"during\": " : "\n  {\"during\": ", out);
    PrintJsonString(o.during, out);
    fputs(", \"call\": ", out);
    PrintJsonString(o.call, out);
    fputs(", \"arg\": ", out);
    PrintJsonString(o.arg, out);
    fputs(", \"result\": ", out);
    PrintJsonString(o.result, out);
    fprintf(out, ", \"error\": %lld}", o.error);
  }
  fputs("]}\n", out);
}

void PrintReport(const Report& report, FILE* out) {
  PrintReportHead(report, false, out);
  for (const Step& step : report.steps) PrintReportStep(step, false, false, out);
  PrintReportTail(report, false, out);
}

void PrintReportJson(const Report& report, FILE* out) {
  PrintReportHead(report, true, out);
  // i == 0 marks the first step, so only later steps are preceded by a comma.
  for (size_t i = 0; i < report.steps.size(); ++i) PrintReportStep(report.steps[i], true, i == 0, out);
  PrintReportTail(report, true, out);
}

// Looks from the step named `first` onward (a failure before it is ignored) and prints the first
// failing step with its remedy as the verdict. With steps A ok, B failed, C failed and first "A",
// it prints B. When none fails, or no step has that name, it prints the note about the companion's
// own 99.
void PrintFailedStep(const Report& report, const char* first, FILE* out) {
  bool from = false;
  for (const Step& step : report.steps) {
    from = from || step.name == first;
    if (!from || step.ok) continue;
    PrintStep(step, out);
    fprintf(out, "verdict: %s\n", TextSafe(step.name + " failed: " + step.remedy).c_str());
    return;
  }
  fprintf(out,
          "every step from %s on passed: the 99 is the companion's own result of %s\n"
          "(a companion may itself return 99); ask the maker of the printer driver what it means\n",
          first, report.entry.c_str());
}

}  // namespace host

// `qdf check --dot`: the check's walk drawn as a Graphviz digraph. It reads
// only the check: the entries and records the walk visited, in its order,
// and the findings the walk filed under each of them. A record costs a few
// bytes while the graph is planned; only those drawn alone are read whole.
#include <stdio.h>

#include <algorithm>
#include <map>
#include <set>

#include "messages/messages.h"
#include "tools/qdf/dot.h"
#include "tools/qdf/escape.h"

namespace {

// Keys and names come from the file: at most this many bytes of one are shown.
const size_t kShownBytes = 40;

// A label line from arbitrary bytes: C escapes make it printable ASCII, and
// DOT's own escapes keep its backslashes and quotes literal.
std::string DotText(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string Shown(const std::string& bytes) {
  std::string shown = EscapeC(bytes.substr(0, kShownBytes), ESCAPE_BYTES);
  return "\"" + shown + "\"" + (bytes.size() > kShownBytes ? "..." : "");
}

std::string At(uint64_t offset) {
  char text[48];
  snprintf(text, sizeof text, "@%llu (0x%llx)", (unsigned long long)offset, (unsigned long long)offset);
  return text;
}

struct Style {
  const char* fill;
  const char* border;
};

const Style kPlain = {"white", "black"};
const Style kFills = {"#d9ead3", "#38761d"};
const Style kWarning = {"#fff2cc", "#b45f06"};
const Style kError = {"#f4cccc", "#cc0000"};
const Style kCollapsed = {"#eeeeee", "#666666"};

// A finding as the graph needs it: its id (by number) and severity, and
// the record it is about. Notes that are not shown are never kept.
// Four bytes: the walk reads at most 2^20 records and 2^16 + 4096 entries.
struct Mark {
  uint32_t record : 22;
  uint32_t severity : 2;
  uint32_t id : 8;
};

// The records as the graph plans with them: a byte each.
struct RecordMarks {
  std::vector<uint8_t> state;  // the fate in the low two bits, then kPastChainEnd and kCut

  size_t size() const { return state.size(); }
  RecordFate Fate(size_t i) const { return (RecordFate)(state[i] & 3); }
  bool Has(size_t i, uint8_t flag) const { return (state[i] & flag) != 0; }
};
const uint8_t kPastChainEnd = 4, kCut = 8;

typedef std::vector<Mark> Marks;

// Gathers, in one pass over the check, a few bytes of each record and
// finding: what the graph's plan needs.
class Plan : public CheckVisitor {
 public:
  Plan(const CheckReport& r, const DotOptions& o) : sectionFindings(r.sections.size()), r_(r), o_(o) {
    records.state.reserve(r.recordsRead);
    const Severity kinds[] = {SEVERITY_ERROR, SEVERITY_WARNING, SEVERITY_NOTE};
    size_t findings = 0;
    for (Severity s : kinds) findings += o.quiet && s == SEVERITY_NOTE ? 0 : (size_t)r.findings.Count(s);
    recordFindings.reserve(findings);  // at most
  }

  void Record(const RecordInfo& rec, size_t index) override {
    records.state.push_back(
        (uint8_t)((rec.fate & 3) | (rec.pastChainEnd ? kPastChainEnd : 0) | (rec.bytes < QDF_RECORD_SIZE ? kCut : 0)));
    // Where the last record's link goes back into the walk, if it does.
    if (rec.offset == r_.lastNext && r_.recordsRead) cycleTo = (int64_t)index;
  }
  void Finding(const Diagnostic& d, const FindingSubject& about) override {
    if (o_.quiet && d.severity == SEVERITY_NOTE) return;
    Mark m;
    m.record = (uint32_t)about.index & 0x3FFFFF;
    m.id = IdNumber(d.id);
    m.severity = (uint32_t)d.severity & 3;
    if (about.kind == FindingSubject::SECTION_ENTRY && about.index < sectionFindings.size()) {
      sectionFindings[about.index].push_back(m);
    } else if (about.kind == FindingSubject::RECORD) {
      // Kept in record order, each record's in the order they were found:
      // a finding comes at most a record late, so this moves it little.
      recordFindings.push_back(m);
      for (size_t i = recordFindings.size() - 1; i > 0 && recordFindings[i - 1].record > m.record; --i)
        std::swap(recordFindings[i - 1], recordFindings[i]);
    } else {
      fileFindings.push_back(m);
    }
  }

  // The findings about records first..last.
  std::pair<const Mark*, const Mark*> OfRecords(size_t first, size_t last) const {
    auto Below = [](const Mark& m, size_t i) { return m.record < i; };
    const Mark* begin = recordFindings.data();
    const Mark* end = begin + recordFindings.size();
    return {std::lower_bound(begin, end, first, Below), std::lower_bound(begin, end, last + 1, Below)};
  }

  std::vector<std::string> ids;  // the ids met, by number
  RecordMarks records;
  int64_t cycleTo = -1;
  Marks recordFindings;
  std::vector<Marks> sectionFindings;
  Marks fileFindings;

 private:
  uint8_t IdNumber(const std::string& id) {
    if (last_ < ids.size() && ids[last_] == id) return (uint8_t)last_;
    for (last_ = 0; last_ < ids.size(); ++last_)
      if (ids[last_] == id) return (uint8_t)last_;
    if (ids.size() < 255) ids.push_back(id);
    else last_ = ids.size() - 1;  // never: the walk has a few dozen ids
    return (uint8_t)last_;
  }

  const CheckReport& r_;
  const DotOptions& o_;
  size_t last_ = 0;
};

// The records drawn alone, read whole in a second pass, and the offsets of
// the others the graph names.
class WholeRecords : public CheckVisitor {
 public:
  WholeRecords(const std::set<size_t>& alone, const std::set<size_t>& named) : alone_(alone), named_(named) {}
  void Record(const RecordInfo& rec, size_t index) override {
    if (alone_.count(index)) records[index] = rec;
    if (named_.count(index)) offsets[index] = rec.offset;
  }
  std::map<size_t, RecordInfo> records;
  std::map<size_t, uint32_t> offsets;

 private:
  const std::set<size_t>& alone_;
  const std::set<size_t>& named_;
};

class Graph {
 public:
  Graph(const CheckReplay& check, const DotOptions& o) : check_(check), r_(check.Report()), o_(o), plan_(r_, o) {}

  std::string Draw();

 private:
  // A node: one entry or record, or a run of them drawn as one.
  struct Group {
    size_t first, last;
    std::string id;
  };
  typedef std::pair<const Mark*, const Mark*> Span;

  const CheckReplay& check_;
  const CheckReport& r_;
  const DotOptions& o_;
  Plan plan_;
  std::map<size_t, uint32_t> recordOffsets_;  // of the records the graph names
  std::string out_;

  // Every record the graph names was read for its offset in the second pass.
  uint32_t RecordOffset(size_t index) const {
    auto found = recordOffsets_.find(index);
    return found == recordOffsets_.end() ? 0 : found->second;
  }
  static Span All(const Marks& marks) { return {marks.data(), marks.data() + marks.size()}; }
  static bool HasShownFinding(const Span& findings) { return findings.first != findings.second; }
  // "[id] [id]": each id once, in the order the walk found them.
  std::string Ids(const Span& findings) const {
    std::string ids;
    for (const Mark* f = findings.first; f != findings.second; ++f) {
      std::string id = "[" + plan_.ids[f->id] + "]";
      if (ids.find(id) == std::string::npos) ids += (ids.empty() ? "" : " ") + id;
    }
    return ids;
  }
  static int Worst(const Span& findings) {
    int worst = -1;
    for (const Mark* f = findings.first; f != findings.second; ++f) worst = std::max(worst, (int)f->severity);
    return worst;
  }
  bool Has(const Span& findings, const char* id) const {
    for (const Mark* f = findings.first; f != findings.second; ++f)
      if (plan_.ids[f->id] == id) return true;
    return false;
  }
  static Style StyleFor(const Span& findings, bool fills) {
    int worst = Worst(findings);
    if (worst == SEVERITY_ERROR) return kError;
    if (worst == SEVERITY_WARNING) return kWarning;
    return fills ? kFills : kPlain;
  }

  void Node(const std::string& id, const char* shape, const std::string& style, const Style& colours,
            const std::vector<std::string>& lines, const std::string& extra = "") {
    std::string label;
    for (const std::string& line : lines)
      if (!line.empty()) label += (label.empty() ? "" : "\\n") + DotText(line);
    out_ += "  " + id + " [shape=\"" + shape + "\", style=\"" + style + "\", fillcolor=\"" + colours.fill +
            "\", color=\"" + colours.border + "\"" + extra + ", label=\"" + label + "\"];\n";
  }
  void Edge(const std::string& from, const std::string& to, const std::string& label, const std::string& attrs) {
    out_ += "  " + from + " -> " + to + " [";
    if (!label.empty()) out_ += "label=\"" + DotText(label) + "\"" + (attrs.empty() ? "" : ", ");
    out_ += attrs + "];\n";
  }

  // One node for a run of ordinary entries or records, coloured by the
  // worst finding among them.
  void RunNode(const Group& g, const char* what) {
    int worst = -1;
    if (what[0] == 'r') {
      worst = Worst(plan_.OfRecords(g.first, g.last));
    } else {
      for (size_t i = g.first; i <= g.last; ++i) worst = std::max(worst, Worst(All(plan_.sectionFindings[i])));
    }
    Style st = worst == SEVERITY_ERROR ? kError : worst == SEVERITY_WARNING ? kWarning : kCollapsed;
    Node(g.id, "box3d", "filled", st, RunLines(what, g.first, g.last));
  }

  std::vector<Group> Collapse(size_t n, std::vector<uint8_t>* keep, size_t budget, const char* prefix) const;
  void DrawHeader();
  std::vector<Group> DrawSections(size_t budget);
  void DrawRecords(size_t budget, const std::vector<Group>& sections);

  std::string SectionLine(const SectionEntryInfo& s) const;
  std::vector<std::string> RecordLines(const RecordInfo& rec, size_t index) const;
  std::vector<std::string> RunLines(const char* what, size_t first, size_t last) const;
};

// Which items stay nodes of their own: keep[i] is 2 for those that must
// (ends, filled entries, cycle ends), 1 for those wanted (findings) while the
// budget lasts, 0 for ordinary ones. The rest go into runs, one node each.
// `keep` then says, in place, which items stay: 1, or 0.
std::vector<Graph::Group> Graph::Collapse(size_t n, std::vector<uint8_t>* keep, size_t budget,
                                          const char* prefix) const {
  std::vector<uint8_t>& kept = *keep;
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += kept[i] == 2;
  for (size_t i = 0; i < n; ++i) {
    if (n <= budget || kept[i] == 2) {
      kept[i] = 1;
    } else if (kept[i] == 1 && 2 * (count + 1) + 1 <= budget) {
      // Each kept item can split a run in two: k kept items make at most 2k + 1 nodes.
      ++count;
    } else {
      kept[i] = 0;
    }
  }
  std::vector<Group> groups;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    if (!kept[i])
      while (j < n && !kept[j]) ++j;
    Group g{i, j - 1, std::string(prefix) + std::to_string(i)};
    if (j - 1 > i) g.id += "_" + std::to_string(j - 1);
    groups.push_back(g);
    i = j;
  }
  return groups;
}

void Graph::DrawHeader() {
  size_t loaded = 0;
  for (const TableEntryInfo& e : r_.table) loaded += e.loaded;
  const Span fileFindings = All(plan_.fileFindings);  // those no entry or record holds
  std::vector<std::string> lines = {"file " + Shown(r_.file)};
  if (r_.opened) {
    lines.push_back(std::to_string(r_.size) + " bytes, directory limit " + std::to_string(r_.directoryLimit));
    lines.push_back("loads " + std::to_string(loaded) + " of " + std::to_string(r_.table.size()) + " entries");
  } else {
    lines.push_back("not opened");
  }
  lines.push_back(Ids(fileFindings));
  Style style = StyleFor(fileFindings, false);
  if (style.fill == kPlain.fill) style.fill = "#eeeeee";
  Node("header", "note", "filled", style, lines);
}

std::string Graph::SectionLine(const SectionEntryInfo& s) const {
  if (s.beyondLimit) return "beyond the directory limit: never taken";
  if (s.afterSection) return "behind the message section: never read";
  if ((int64_t)s.offset == r_.section)
    return "message section: count " + std::to_string(r_.count) + ", first record " + At(r_.firstRecord);
  return "";
}

std::vector<std::string> Graph::RunLines(const char* what, size_t first, size_t last) const {
  const bool records = what[0] == 'r';
  std::map<std::string, size_t> counts;  // "fills nothing", "[key-fills-nothing]", ...
  std::vector<size_t> byId(plan_.ids.size(), 0);
  auto Tally = [&](const Span& findings) {
    for (const Mark* f = findings.first; f != findings.second; ++f) ++byId[f->id];
  };
  if (records) {
    size_t fates[3] = {0, 0, 0};
    for (size_t i = first; i <= last; ++i) ++fates[plan_.records.Fate(i)];
    if (fates[FATE_FILLS]) counts["fills"] += fates[FATE_FILLS];
    if (fates[FATE_DUPLICATE]) counts["shadowed"] += fates[FATE_DUPLICATE];
    if (fates[FATE_NO_ENTRY]) counts["fills nothing"] += fates[FATE_NO_ENTRY];
    Tally(plan_.OfRecords(first, last));
  } else {
    for (size_t i = first; i <= last; ++i) Tally(All(plan_.sectionFindings[i]));
  }
  for (size_t id = 0; id < byId.size(); ++id)
    if (byId[id]) counts["[" + plan_.ids[id] + "]"] += byId[id];
  uint64_t from = records ? RecordOffset(first) : r_.sections[first].offset;
  uint64_t to = records ? RecordOffset(last) : r_.sections[last].offset;
  std::string tally;
  for (const auto& c : counts) tally += (tally.empty() ? "" : ", ") + c.first + " x" + std::to_string(c.second);
  return {std::to_string(last - first + 1) + " " + what + " (collapsed)", "from " + At(from), "to " + At(to),
          tally};
}

std::vector<Graph::Group> Graph::DrawSections(size_t budget) {
  const size_t n = r_.sections.size();
  std::vector<uint8_t> keep(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const SectionEntryInfo& s = r_.sections[i];
    if (i == 0 || i + 1 == n || (int64_t)s.offset == r_.section || s.beyondLimit) keep[i] = 2;
    else if (HasShownFinding(All(plan_.sectionFindings[i])) || s.afterSection) keep[i] = 1;
  }
  for (size_t j = 0; j < n; ++j)  // a cycle's target stays visible
    if (r_.sections[j].offset == r_.sections[n - 1].next) keep[j] = 2;
  std::vector<Group> groups = Collapse(n, &keep, budget, "s");
  for (const Group& g : groups) {
    if (g.first != g.last) {
      RunNode(g, "section entries");
      continue;
    }
    const SectionEntryInfo& s = r_.sections[g.first];
    bool message = (int64_t)s.offset == r_.section && !s.afterSection;
    std::string style = std::string("filled") + (s.beyondLimit || s.afterSection ? ",dashed" : "");
    const Span findings = All(plan_.sectionFindings[g.first]);
    Node(g.id, "folder", style, StyleFor(findings, message),
         {"section entry " + At(s.offset), "name " + Shown(s.name), SectionLine(s), Ids(findings)},
         message ? ", penwidth=\"2\"" : "");
  }
  if (!groups.empty() && r_.sections[0].offset == QDF_FIRST_ENTRY) Edge("header", groups[0].id, "first entry", "");
  for (size_t k = 0; k + 1 < groups.size(); ++k) {
    const SectionEntryInfo& from = r_.sections[groups[k].last];
    const SectionEntryInfo& to = r_.sections[groups[k + 1].first];
    // The walk past the limit looks only for the message section's name.
    if (from.next == to.offset) Edge(groups[k].id, groups[k + 1].id, "", "");
    else Edge(groups[k].id, groups[k + 1].id, "via entries not shown", "style=\"dotted\"");
  }
  if (n > 0) {
    const SectionEntryInfo& last = r_.sections[n - 1];
    for (const Group& g : groups)
      if (g.first == g.last && r_.sections[g.first].offset == last.next) {
        bool found = Has(All(plan_.sectionFindings[n - 1]), "directory-cycle");
        Edge(groups.back().id, g.id, "cycle: back to " + At(last.next) + (found ? " [directory-cycle]" : ""),
             "style=\"dashed\", color=\"red\", fontcolor=\"red\", penwidth=\"2\", constraint=\"false\"");
        break;
      }
  }
  return groups;
}

std::vector<std::string> Graph::RecordLines(const RecordInfo& rec, size_t index) const {
  std::vector<std::string> lines = {std::string("record ") + At(rec.offset)};
  if (rec.bytes == 0) lines.push_back("outside the file");
  else if (rec.bytes < QDF_RECORD_SIZE) lines.push_back("cut off: " + std::to_string(rec.bytes) + " of 16 bytes");
  lines.push_back("key " + Shown(rec.key) + " " + At(rec.keyOffset));
  std::string text = "text " + At(rec.textOffset);
  switch (rec.textState) {
    case STRING_OUTSIDE_FILE: text += ", past the end of the file"; break;
    case STRING_TOO_LONG: text += ", no zero within 290 bytes"; break;
    case STRING_AT_END: text += ", " + std::to_string(rec.text.size()) + " bytes, ended by the file's end"; break;
    case STRING_READ_FAILED: text += ", read failed"; break;
    default: text += ", " + std::to_string(rec.text.size()) + " bytes";
  }
  lines.push_back(text);
  std::string entry = rec.entry >= 0 ? ErrMsgTable[rec.entry].key : "";
  switch (rec.fate) {
    case FATE_FILLS:
      lines.push_back("fills " + entry + (rec.text.empty() ? " with an empty text" : ""));
      break;
    case FATE_DUPLICATE: {
      int64_t by = rec.entry >= 0 && (size_t)rec.entry < r_.table.size() ? r_.table[(size_t)rec.entry].record : -1;
      lines.push_back("shadowed: " + entry + " keeps " + (by >= 0 ? At((uint64_t)by) : "an earlier") + "'s text");
      break;
    }
    default:
      if (rec.keyState == STRING_OUTSIDE_FILE) lines.push_back("key past the end of the file: fills nothing");
      else if (rec.keyState == STRING_TOO_LONG || rec.key.size() > 127) lines.push_back("key too long: fills nothing");
      else if (rec.key.empty()) lines.push_back("empty key: fills nothing");
      else lines.push_back("key fills nothing");
  }
  if (rec.pastChainEnd) lines.push_back("read past the chain's end");
  lines.push_back(Ids(plan_.OfRecords(index, index)));
  return lines;
}

void Graph::DrawRecords(size_t budget, const std::vector<Group>& sections) {
  const RecordMarks& records = plan_.records;
  const size_t n = records.size();
  std::string sectionNode;
  for (const Group& g : sections)
    for (size_t i = g.first; i <= g.last; ++i)
      if ((int64_t)r_.sections[i].offset == r_.section && !r_.sections[i].afterSection) sectionNode = g.id;
  const int64_t cycleTo = plan_.cycleTo;
  auto Past = [&](size_t i) { return records.Has(i, kPastChainEnd); };
  std::vector<uint8_t> keep(n, 0);
  for (size_t i = 0; i < n; ++i) {
    bool turn = i > 0 && Past(i) != Past(i - 1);
    if (i == 0 || i + 1 == n || records.Fate(i) == FATE_FILLS || (int64_t)i == cycleTo || turn) keep[i] = 2;
    else if (HasShownFinding(plan_.OfRecords(i, i)) || Past(i) || records.Has(i, kCut)) keep[i] = 1;
  }
  std::vector<Group> groups = Collapse(n, &keep, budget, "r");
  std::vector<uint8_t>().swap(keep);
  // Those drawn alone are read whole, in a second pass.
  std::set<size_t> alone, named;
  for (const Group& g : groups) {
    if (g.first == g.last) alone.insert(g.first);
    named.insert(g.first);
    named.insert(g.last);
  }
  if (cycleTo >= 0) named.insert((size_t)cycleTo);
  WholeRecords whole(alone, named);
  if (!named.empty()) check_.Replay(&whole);
  recordOffsets_.swap(whole.offsets);
  for (const Group& g : groups) {
    if (g.first != g.last) {
      RunNode(g, "records");
      continue;
    }
    const RecordInfo& rec = whole.records[g.first];
    std::string style = std::string("rounded,filled") + (rec.pastChainEnd ? ",dashed" : "");
    Node(g.id, "box", style, StyleFor(plan_.OfRecords(g.first, g.first), rec.fate == FATE_FILLS),
         RecordLines(rec, g.first));
  }
  if (!sectionNode.empty() && !groups.empty()) Edge(sectionNode, groups[0].id, "first record", "");
  for (size_t k = 0; k + 1 < groups.size(); ++k) {
    bool into = Past(groups[k + 1].first) && !Past(groups[k].last);
    if (into) Edge(groups[k].id, groups[k + 1].id, "past the chain's end", "style=\"dashed\", color=\"#999999\"");
    else Edge(groups[k].id, groups[k + 1].id, "", "");
  }
  if (cycleTo >= 0) {
    bool found = Has(plan_.OfRecords(n - 1, n - 1), "record-cycle");
    std::string target;
    for (const Group& g : groups)
      if (g.first <= (size_t)cycleTo && (size_t)cycleTo <= g.last) target = g.id;
    Edge(groups.back().id, target, "cycle: back to " + At(RecordOffset((size_t)cycleTo)) +
                                       (found ? " [record-cycle]" : ""),
         "style=\"dashed\", color=\"red\", fontcolor=\"red\", penwidth=\"2\", constraint=\"false\"");
  }
  if (r_.unreadRecords) {
    std::string from = groups.empty() ? sectionNode : groups.back().id;
    Node("unread", "box", "dashed", kPlain,
         {std::to_string(r_.unreadRecords) + " more record(s) never read", "the record count is used up"});
    if (!from.empty()) Edge(from, "unread", "count used up", "style=\"dotted\"");
  }
}

std::string Graph::Draw() {
  out_ = "digraph qdf_check {\n"
         "  graph [rankdir=\"TB\", fontname=\"monospace\", labelloc=\"t\"];\n"
         "  node [fontname=\"monospace\", fontsize=\"10\"];\n"
         "  edge [fontname=\"monospace\", fontsize=\"9\"];\n";
  check_.Replay(&plan_);
  DrawHeader();
  size_t fixed = 1 + (r_.unreadRecords ? 1 : 0);
  size_t room = o_.nodeLimit > fixed ? o_.nodeLimit - fixed : 0;
  size_t nS = r_.sections.size(), nR = plan_.records.size();
  size_t sectionBudget = nS;
  if (nS + nR > room) {
    // Records are what people look for: entries get a quarter, or what records leave.
    sectionBudget = std::min(nS, std::max(room / 4, room > nR ? room - nR : 0));
  }
  std::vector<Group> sections = DrawSections(sectionBudget);
  size_t used = sections.size();
  DrawRecords(room > used ? room - used : 0, sections);
  out_ += "}\n";
  return out_;
}

}  // namespace

std::string FormatCheckDot(const CheckReplay& check, const DotOptions& options) {
  Graph graph(check, options);
  return graph.Draw();
}

std::string FormatCheckDot(const CheckReport& report, const DotOptions& options) {
  return FormatCheckDot(StoredCheck(report), options);
}

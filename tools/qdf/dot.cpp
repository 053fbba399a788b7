// `qdf check --dot`: the check's walk drawn as a Graphviz digraph. It reads
// only the report: the entries and records the walk visited, in its order,
// and the findings the walk filed under each of them.
#include <stdio.h>

#include <algorithm>
#include <map>

#include "messages/messages.h"
#include "tools/qdf/check.h"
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

class Graph {
 public:
  Graph(const CheckReport& r, const DotOptions& o) : r_(r), o_(o) {}

  std::string Draw();

 private:
  // A node: one entry or record, or a run of them drawn as one.
  struct Group {
    size_t first, last;
    std::string id;
  };

  const CheckReport& r_;
  const DotOptions& o_;
  std::string out_;

  bool Shows(size_t finding) const {
    return finding < r_.findings.items.size() && !(o_.quiet && r_.findings.items[finding].severity == SEVERITY_NOTE);
  }
  bool HasShownFinding(const std::vector<size_t>& findings) const {
    for (size_t f : findings)
      if (Shows(f)) return true;
    return false;
  }
  // "[id] [id]": each id once, in the order the walk found them.
  std::string Ids(const std::vector<size_t>& findings) const {
    std::string ids;
    for (size_t f : findings) {
      if (!Shows(f)) continue;
      std::string id = "[" + r_.findings.items[f].id + "]";
      if (ids.find(id) == std::string::npos) ids += (ids.empty() ? "" : " ") + id;
    }
    return ids;
  }
  int Worst(const std::vector<size_t>& findings) const {
    int worst = -1;
    for (size_t f : findings)
      if (Shows(f)) worst = std::max(worst, (int)r_.findings.items[f].severity);
    return worst;
  }
  Style StyleFor(const std::vector<size_t>& findings, bool fills) const {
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
  template <typename Item>
  void RunNode(const Group& g, const std::vector<Item>& items, const char* what) {
    std::vector<size_t> findings;
    for (size_t i = g.first; i <= g.last; ++i)
      findings.insert(findings.end(), items[i].findings.begin(), items[i].findings.end());
    Style st = StyleFor(findings, false);
    if (st.fill == kPlain.fill) st = kCollapsed;
    Node(g.id, "box3d", "filled", st, RunLines(what, g.first, g.last));
  }

  std::vector<Group> Collapse(size_t n, const std::vector<int>& keep, size_t budget, const char* prefix) const;
  void DrawHeader();
  std::vector<Group> DrawSections(size_t budget);
  void DrawRecords(size_t budget, const std::vector<Group>& sections);

  std::string SectionLine(const SectionEntryInfo& s) const;
  std::vector<std::string> RecordLines(const RecordInfo& rec) const;
  std::vector<std::string> RunLines(const char* what, size_t first, size_t last) const;
};

// Which items stay nodes of their own: keep[i] is 2 for those that must
// (ends, filled entries, cycle ends), 1 for those wanted (findings) while the
// budget lasts, 0 for ordinary ones. The rest go into runs, one node each.
std::vector<Graph::Group> Graph::Collapse(size_t n, const std::vector<int>& keep, size_t budget,
                                          const char* prefix) const {
  std::vector<char> kept(n, n <= budget);
  if (n > budget) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i)
      if (keep[i] == 2) kept[i] = 1, ++count;
    // Each kept item can split a run in two: k kept items make at most 2k + 1 nodes.
    for (size_t i = 0; i < n && 2 * (count + 1) + 1 <= budget; ++i)
      if (keep[i] == 1) kept[i] = 1, ++count;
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
  std::vector<size_t> fileFindings;  // those no entry or record holds
  std::vector<char> held(r_.findings.items.size(), 0);
  for (const SectionEntryInfo& s : r_.sections)
    for (size_t f : s.findings) held[f] = 1;
  for (const RecordInfo& rec : r_.records)
    for (size_t f : rec.findings) held[f] = 1;
  for (size_t f = 0; f < held.size(); ++f)
    if (!held[f]) fileFindings.push_back(f);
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
  for (size_t i = first; i <= last; ++i) {
    const std::vector<size_t>& findings = records ? r_.records[i].findings : r_.sections[i].findings;
    if (records) {
      RecordFate fate = r_.records[i].fate;
      ++counts[fate == FATE_FILLS ? "fills" : fate == FATE_DUPLICATE ? "shadowed" : "fills nothing"];
    }
    for (size_t f : findings)
      if (Shows(f)) ++counts["[" + r_.findings.items[f].id + "]"];
  }
  uint64_t from = records ? r_.records[first].offset : r_.sections[first].offset;
  uint64_t to = records ? r_.records[last].offset : r_.sections[last].offset;
  std::string tally;
  for (const auto& c : counts) tally += (tally.empty() ? "" : ", ") + c.first + " x" + std::to_string(c.second);
  return {std::to_string(last - first + 1) + " " + what + " (collapsed)", "from " + At(from), "to " + At(to),
          tally};
}

std::vector<Graph::Group> Graph::DrawSections(size_t budget) {
  const size_t n = r_.sections.size();
  std::vector<int> keep(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const SectionEntryInfo& s = r_.sections[i];
    if (i == 0 || i + 1 == n || (int64_t)s.offset == r_.section || s.beyondLimit) keep[i] = 2;
    else if (HasShownFinding(s.findings) || s.afterSection) keep[i] = 1;
  }
  for (size_t j = 0; j < n; ++j)  // a cycle's target stays visible
    if (r_.sections[j].offset == r_.sections[n - 1].next) keep[j] = 2;
  std::vector<Group> groups = Collapse(n, keep, budget, "s");
  for (const Group& g : groups) {
    if (g.first != g.last) {
      RunNode(g, r_.sections, "section entries");
      continue;
    }
    const SectionEntryInfo& s = r_.sections[g.first];
    bool message = (int64_t)s.offset == r_.section && !s.afterSection;
    std::string style = std::string("filled") + (s.beyondLimit || s.afterSection ? ",dashed" : "");
    Node(g.id, "folder", style, StyleFor(s.findings, message),
         {"section entry " + At(s.offset), "name " + Shown(s.name), SectionLine(s), Ids(s.findings)},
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
        bool found = false;
        for (size_t f : last.findings) found = found || r_.findings.items[f].id == "directory-cycle";
        Edge(groups.back().id, g.id, "cycle: back to " + At(last.next) + (found ? " [directory-cycle]" : ""),
             "style=\"dashed\", color=\"red\", fontcolor=\"red\", penwidth=\"2\", constraint=\"false\"");
        break;
      }
  }
  return groups;
}

std::vector<std::string> Graph::RecordLines(const RecordInfo& rec) const {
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
  lines.push_back(Ids(rec.findings));
  return lines;
}

void Graph::DrawRecords(size_t budget, const std::vector<Group>& sections) {
  const size_t n = r_.records.size();
  std::string sectionNode;
  for (const Group& g : sections)
    for (size_t i = g.first; i <= g.last; ++i)
      if ((int64_t)r_.sections[i].offset == r_.section && !r_.sections[i].afterSection) sectionNode = g.id;
  // Where the last record's link goes back into the walk, if it does.
  int64_t cycleTo = -1;
  for (size_t j = 0; n > 0 && j < n; ++j)
    if (r_.records[j].offset == r_.records[n - 1].next) cycleTo = (int64_t)j;
  std::vector<int> keep(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const RecordInfo& rec = r_.records[i];
    bool turn = i > 0 && rec.pastChainEnd != r_.records[i - 1].pastChainEnd;
    if (i == 0 || i + 1 == n || rec.fate == FATE_FILLS || (int64_t)i == cycleTo || turn) keep[i] = 2;
    else if (HasShownFinding(rec.findings) || rec.pastChainEnd || rec.bytes < QDF_RECORD_SIZE) keep[i] = 1;
  }
  std::vector<Group> groups = Collapse(n, keep, budget, "r");
  for (const Group& g : groups) {
    if (g.first != g.last) {
      RunNode(g, r_.records, "records");
      continue;
    }
    const RecordInfo& rec = r_.records[g.first];
    std::string style = std::string("rounded,filled") + (rec.pastChainEnd ? ",dashed" : "");
    Node(g.id, "box", style, StyleFor(rec.findings, rec.fate == FATE_FILLS), RecordLines(rec));
  }
  if (!sectionNode.empty() && !groups.empty()) Edge(sectionNode, groups[0].id, "first record", "");
  for (size_t k = 0; k + 1 < groups.size(); ++k) {
    const RecordInfo& to = r_.records[groups[k + 1].first];
    bool into = to.pastChainEnd && !r_.records[groups[k].last].pastChainEnd;
    if (into) Edge(groups[k].id, groups[k + 1].id, "past the chain's end", "style=\"dashed\", color=\"#999999\"");
    else Edge(groups[k].id, groups[k + 1].id, "", "");
  }
  if (cycleTo >= 0) {
    bool found = false;
    for (size_t f : r_.records[n - 1].findings) found = found || r_.findings.items[f].id == "record-cycle";
    std::string target;
    for (const Group& g : groups)
      if (g.first <= (size_t)cycleTo && (size_t)cycleTo <= g.last) target = g.id;
    Edge(groups.back().id, target, "cycle: back to " + At(r_.records[(size_t)cycleTo].offset) +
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
  DrawHeader();
  size_t fixed = 1 + (r_.unreadRecords ? 1 : 0);
  size_t room = o_.nodeLimit > fixed ? o_.nodeLimit - fixed : 0;
  size_t nS = r_.sections.size(), nR = r_.records.size();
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

std::string FormatCheckDot(const CheckReport& report, const DotOptions& options) {
  Graph graph(report, options);
  return graph.Draw();
}

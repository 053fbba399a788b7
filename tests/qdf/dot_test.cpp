// `qdf check --dot` and `--svg`: the graph parses with Graphviz's dot, holds
// the walk's nodes with the text report's finding ids, draws the edge that
// closes a cycle in its own style, stays small for huge files, and survives
// hostile names.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <map>
#include <sstream>

#include "tests/qdf/fixtures.h"
#include "tests/qdf/qdf_test_util.h"
#include "tests/support/temp_dir.h"
#include "tools/qdf/dot.h"

namespace {

struct Layout {
  // Stays -1 when dot did not exit normally, for example when killed by a signal.
  int exitCode = -1;
  std::string error;
  std::vector<std::string> nodes;  // names dot placed, in its order
  // Number of "edge" lines in dot's output.
  size_t edges = 0;
};

// Runs dot -Tplain on the graph: whether it parses, and what it laid out.
Layout LayOut(const std::string& graph) {
  // Each call gets its own directory, so graph files never mix between calls.
  TempDir dir("qdf-dot");
  std::string in = WriteText(dir, "g.dot", graph);
  std::string out = dir.path() + "/g.plain", err = dir.path() + "/err";
  // system returns a wait status, decoded below. Paths are single-quoted for the shell, and stderr
  // goes to a file so a failure can show dot's message.
  int status = system(("dot -Tplain '" + in + "' -o '" + out + "' 2>'" + err + "'").c_str());
  Layout l;
  l.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  l.error = ReadFile(err);
  std::istringstream plain(ReadFile(out));
  std::string line;
  while (std::getline(plain, line)) {
    // Plain output lines look like "node name x y ..."; the name runs up to the next space after
    // "node ".
    if (line.compare(0, 5, "node ") == 0) l.nodes.push_back(line.substr(5, line.find(' ', 5) - 5));
    if (line.compare(0, 5, "edge ") == 0) ++l.edges;
  }
  return l;
}

// The DOT line that defines node `id`, or "".
std::string NodeLine(const std::string& graph, const std::string& id) {
  // Searches for the two-space indent and the " [shape=" that follow a node id. This skips edge
  // lines, and it keeps r1 from matching r16.
  size_t at = graph.find("\n  " + id + " [shape=");
  // The line runs from just after the newline to the next newline; on the last line find gives
  // npos and substr takes the rest.
  return at == std::string::npos ? "" : graph.substr(at + 1, graph.find('\n', at + 1) - at - 1);
}

// The edges drawn as closing a cycle: "from->to" each.
std::vector<std::string> CycleEdges(const std::string& graph) {
  std::vector<std::string> edges;
  std::istringstream lines(graph);
  std::string line;
  while (std::getline(lines, line)) {
    size_t arrow = line.find(" -> ");
    // Only red edges count as closing a cycle; lines without an arrow are node or graph lines.
    if (arrow == std::string::npos || line.find("color=\"red\"") == std::string::npos) continue;
    // The source id starts after the two-space indent.
    std::string from = line.substr(2, arrow - 2);
    // The target id ends at the first space after the arrow, before the attribute list.
    std::string to = line.substr(arrow + 4, line.find(' ', arrow + 4) - arrow - 4);
    edges.push_back(from + "->" + to);
  }
  return edges;
}

// Counts " [shape=", once per node definition. dot adds an implicit node for any edge end that is
// not defined, so its count exceeds this one whenever an edge names an undefined node.
size_t DefinedNodes(const std::string& graph) {
  size_t n = 0;
  for (size_t at = graph.find(" [shape="); at != std::string::npos; at = graph.find(" [shape=", at + 1)) ++n;
  return n;
}

// Looks up a fixture by name in the shared table. An unknown name records a failure and returns an
// empty Fixture, so the test goes on.
Fixture FixtureNamed(const std::string& name) {
  for (const FindingCase& c : FindingCases())
    if (name == c.name) return c.make();
  ADD_FAILURE() << "no fixture named " << name;
  return Fixture();
}

// For chosen fixtures: dot parses the graph, there is one node for the header, for each section
// and for each record, the given labels hold the given text, and the expected cycle edge is the
// only red one.
TEST(QdfDot, DrawsTheWalkOfEachFixture) {
  const struct {
    const char* fixture;
    std::vector<std::pair<const char*, const char*>> labels;  // node, a part of its label
    const char* cycle;                                        // "from->to" or ""
  } cases[] = {
      {"clean file",
       {{"header", "loads 17 of 17 entries"}, {"s0", "message section: count 17"}, {"r0", "fills ERMSG_00"},
        {"r16", "fills ERMSG_XX"}},
       ""},
      {"record pointing at itself", {{"r0", "fills ERMSG_XX"}, {"r1", "fills ERMSG_00"}, {"r1", "[record-cycle]"}},
       "r1->r1"},
      {"record chain back to its first record",
       {{"r0", "key \\\"ERMSG_XX\\\""}, {"r2", "fills ERMSG_01"}, {"r2", "[record-cycle]"}}, "r2->r0"},
      {"duplicate key, the first wins",
       {{"r1", "fills ERMSG_03"}, {"r2", "shadowed: ERMSG_03 keeps @"}, {"r2", "[duplicate-key]"}}, ""},
      {"text offset outside the file", {{"r1", "past the end of the file"}, {"r1", "[text-outside-file]"}}, ""},
      {"key without the leading zero", {{"r1", "key fills nothing"}, {"r1", "[key-fills-nothing]"}}, ""},
      {"directory chain cycling before the section", {{"s0", "[directory-cycle]"}, {"header", "[no-section]"}},
       "s0->s0"},
  };
  for (const auto& c : cases) {
    CheckReport r = Check(FixtureNamed(c.fixture).image);
    std::string graph = FormatCheckDot(r, DotOptions());
    Layout l = LayOut(graph);
    ASSERT_EQ(l.exitCode, 0) << c.fixture << ": got dot failing with\n" << l.error << "expected it to parse\n"
                             << graph;
    // The 1 is the header node.
    EXPECT_EQ(l.nodes.size(), 1 + r.sections.size() + r.records.size())
        << c.fixture << ": got this many nodes laid out, expected the header, each entry and each record";
    for (const auto& label : c.labels)
      EXPECT_NE(NodeLine(graph, label.first).find(label.second), std::string::npos)
          << c.fixture << ": got node " << label.first << " as\n" << NodeLine(graph, label.first)
          << "\nexpected its label to hold " << label.second;
    std::vector<std::string> cycles = CycleEdges(graph);
    // A non-empty `cycle` means exactly one red edge is expected.
    EXPECT_EQ(cycles.size(), c.cycle[0] ? 1u : 0u) << c.fixture << ": got this many cycle edges\n" << graph;
    // Guards the index in case the count check above failed.
    if (c.cycle[0] && !cycles.empty()) {
      EXPECT_EQ(cycles[0], c.cycle) << c.fixture << ": got this cycle edge, expected the other";
    }
  }
}

// Every fixture's graph parses, defines every node its edges name, and
// carries each finding id of the text report.
TEST(QdfDot, EveryFindingOfTheReportIsOnTheGraph) {
  for (const FindingCase& c : FindingCases()) {
    CheckReport r = Check(c.make().image);
    std::string graph = FormatCheckDot(r, DotOptions());
    Layout l = LayOut(graph);
    ASSERT_EQ(l.exitCode, 0) << c.name << ": got dot failing with\n" << l.error << graph;
    // Equal counts show that every edge ends at a defined node.
    EXPECT_EQ(l.nodes.size(), DefinedNodes(graph))
        << c.name << ": got an edge naming a node the graph does not define\n" << graph;
    for (const Diagnostic& d : r.findings.items)
      EXPECT_NE(graph.find("[" + d.id + "]"), std::string::npos)
          << c.name << ": got no [" << d.id << "] on the graph, expected every finding's id\n" << graph;
    // Formatting one report twice must give identical text, so the graph depends on the report
    // alone.
    EXPECT_EQ(graph, FormatCheckDot(r, DotOptions())) << c.name << ": got two graphs of one report differing";
  }
}

TEST(QdfDot, QuietLeavesNotesOut) {
  // This fixture's key-case finding is the note that quiet must drop.
  CheckReport r = Check(FixtureNamed("key in another case fills its entry").image);
  DotOptions quiet;
  quiet.quiet = true;
  EXPECT_NE(FormatCheckDot(r, DotOptions()).find("[key-case]"), std::string::npos) << "got no note, expected it";
  EXPECT_EQ(FormatCheckDot(r, quiet).find("[key-case]"), std::string::npos) << "got the note with quiet";
}

// Ten thousand records, each with a finding, a few filling entries and the
// last one leading back into the middle: runs collapse, the interesting
// records stay, no record is lost from the counts.
TEST(QdfDot, CollapsesTenThousandRecordsUnderTheNodeLimit) {
  std::vector<QdfMessage> messages;
  for (int i = 0; i < 10000; ++i) {
    char key[16];
    // The five-digit keys are all the same width. APP_ keys fill no entry, so each of these
    // records carries a key-fills-nothing finding.
    snprintf(key, sizeof key, "APP_%05d", i);
    messages.push_back({key, "text"});
  }
  // Only these two records fill entries, so they must keep nodes of their own inside collapsed
  // runs.
  messages[2500] = {"ERMSG_03", "three"};
  messages[9000] = {"ERMSG_XX", "fallback"};
  QdfLayout layout;
  QdfImage image = BuildMessageFile(messages, &layout);
  // Writes record 5000's offset into the word 12 bytes into the last record. The expected red edge
  // r9999->r5000 shows this is its link.
  image.Put32(layout.records.back() + 12, layout.records[5000]);
  // Raises the section's count to 20000, above the 10000 records in the chain.
  image.Put32(layout.section + QDF_ENTRY_SIZE, 20000);
  CheckReport r = Check(image);
  // The walk must stop at 10000 records despite the cycle and the larger count.
  ASSERT_EQ(r.records.size(), 10000u) << "got this many records walked";
  std::string graph = FormatCheckDot(r, DotOptions());
  Layout l = LayOut(graph);
  ASSERT_EQ(l.exitCode, 0) << l.error;
  EXPECT_LE(l.nodes.size(), kDotNodeLimit) << "got this many nodes, expected at most the limit";
  EXPECT_EQ(l.nodes.size(), DefinedNodes(graph)) << "got an edge naming an undefined node";
  EXPECT_NE(NodeLine(graph, "r2500").find("fills ERMSG_03"), std::string::npos) << "got no node of its own for it";
  EXPECT_NE(NodeLine(graph, "r9000").find("fills ERMSG_XX"), std::string::npos) << "got no node of its own for it";
  std::vector<std::string> cycles = CycleEdges(graph);
  ASSERT_EQ(cycles.size(), 1u) << "got this many cycle edges, expected one";
  EXPECT_EQ(cycles[0], "r9999->r5000") << "got this cycle edge, expected the last record back to the 5001st";
  // Each collapsed node says how many it holds; with the single ones they make all.
  size_t held = 0, singles = 0;
  std::istringstream lines(graph);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find("label=\"");
    // Collapsed runs are box3d nodes whose label begins with the number of records they hold, read
    // with strtoul after `label="`. Single records have labels beginning "record @".
    if (line.find(" [shape=\"box3d\"") != std::string::npos) held += strtoul(line.c_str() + at + 7, nullptr, 10);
    else if (line.find("label=\"record @") != std::string::npos) ++singles;
  }
  EXPECT_EQ(held + singles, 10000u) << "got " << held << " collapsed and " << singles
                                    << " single records, expected them to add up to all";
  // A collapsed node's label names the ids it holds, followed by " x" and a count.
  EXPECT_NE(graph.find("[key-fills-nothing] x"), std::string::npos) << "got collapsed nodes without the ids";
}

// Keys, section names and the file name are bytes from a hostile file.
TEST(QdfDot, HostileNamesGiveAGraphDotParses) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"quotes", "a\"b\"\""},
      {"backslash at the end", "abc\\"},
      {"backslashes before a quote", "\\\\\"\\"},
      {"line breaks", "one\ntwo\r\nthree\\n"},
      {"bytes 0x80 and up", "\x80\xfe\xff\xc3(\xed\xa0\x80"},
      {"control bytes", std::string("\x01\x1b[31m\x7f\t", 8)},
      {"DOT syntax", "\"]; x -> y; z [label=\""},
      {"HTML-like label", "<<b>x</b>>"},
  };
  for (const auto& c : cases) {
    QdfLayout l;
    // The key is cut to 127 bytes, one below the 128 that gives key-too-long in the fixture table.
    // The section name is cut to 31 bytes.
    std::string key = c.bytes.substr(0, 127);
    QdfImage image = BuildMessageFile(WithFallback({{key, "text"}}), &l, {c.bytes.substr(0, 31)});
    // The hostile bytes also name the file, which the graph shows.
    CheckReport r = CheckDataBytes(image.bytes.data(), image.bytes.size(), c.bytes + ".qdf");
    std::string graph = FormatCheckDot(r, DotOptions());
    // Every byte must be printable ASCII or a newline: quotes, backslashes and high or control
    // bytes have to come out escaped.
    for (unsigned char b : graph)
      ASSERT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F))
          << c.name << ": got byte " << (int)b << " in the graph, expected printable ASCII only";
    Layout laid = LayOut(graph);
    EXPECT_EQ(laid.exitCode, 0) << c.name << ": got dot failing with\n" << laid.error << graph;
    EXPECT_EQ(laid.nodes.size(), 1 + r.sections.size() + r.records.size())
        << c.name << ": got this many nodes, expected the header, each entry and each record\n" << graph;
    // A single chain of N nodes has N-1 links, so no edge may be added for a cycle or a finding.
    EXPECT_EQ(laid.edges, 1 + r.sections.size() + r.records.size() - 1)
        << c.name << ": got this many edges, expected the chain's links only\n" << graph;
  }
}

// The command line: where the graph goes, and --svg without Graphviz.
TEST(QdfDotCli, WritesTheGraphWhereItIsAsked) {
  TempDir dir("qdf-dot-cli");
  std::string file = dir.Write("dup.qdf", FixtureNamed("duplicate key, the first wins").image);
  std::string out = dir.path() + "/g.dot", svg = dir.path() + "/g.svg";
  // The plain check's stdout is the reference: writing the graph to a file must leave stdout as it
  // is.
  Outcome plain = Qdf(dir, "check " + file);
  const struct {
    const char* name;
    std::string arguments, prefix;
    int exitCode;
    // `file` is a path checked after the run; an empty fileHolds means nothing may be written
    // there.
    std::string outHolds, errHolds, file, fileHolds;
  } cases[] = {
      {"--dot to a file", "check " + file + " --dot " + out, "", 1, plain.out, "", out, "digraph qdf_check {"},
      {"--dot to standard output", "check " + file + " --dot -", "", 1, "[duplicate-key]", plain.out, "", ""},
      {"--svg", "check " + file + " --svg " + svg, "", 1, plain.out, "", svg, "<svg"},
      {"--svg without Graphviz", "check " + file + " --svg " + dir.path() + "/none.svg", "PATH=/nonexistent", 2, "",
       "Graphviz's dot program, which is not on the PATH; install Graphviz", dir.path() + "/none.svg", ""},
      {"--dot naming the input", "check " + file + " --dot " + file, "", 2, "", "[output-is-input]", "", ""},
      {"--dot without a value", "check " + file + " --dot", "", 2, "", "--dot needs a value", "", ""},
      {"--dot for another command", "dump " + file + " --dot " + out, "", 2, "", "unknown option --dot", "", ""},
  };
  for (const auto& c : cases) {
    // Removed so each row starts without files left by the one before.
    remove(out.c_str());
    remove(svg.c_str());
    // `prefix` goes before the command, such as a PATH that hides Graphviz.
    Outcome r = Qdf(dir, c.arguments, c.prefix);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": got this exit code, expected the other; stderr:\n" << r.err;
    // An empty outHolds means stdout must be empty.
    if (c.outHolds.empty()) {
      EXPECT_EQ(r.out, "") << c.name << ": got standard output, expected none";
    }
    else EXPECT_NE(r.out.find(c.outHolds), std::string::npos) << c.name << ": got stdout\n" << r.out
                                                              << "expected it to hold\n" << c.outHolds;
    // An empty errHolds always passes, since find("") returns 0.
    EXPECT_NE(r.err.find(c.errHolds), std::string::npos) << c.name << ": got stderr\n" << r.err
                                                         << "expected it to hold\n" << c.errHolds;
    if (c.file.empty()) continue;
    if (c.fileHolds.empty()) {
      EXPECT_FALSE(Exists(c.file)) << c.name << ": got " << c.file << " written, expected nothing";
    } else {
      EXPECT_NE(ReadFile(c.file).find(c.fileHolds), std::string::npos)
          << c.name << ": got " << c.file << " without " << c.fileHolds;
    }
  }
}

}  // namespace

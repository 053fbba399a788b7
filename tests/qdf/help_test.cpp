// qdf --help is made from the tables of commands and options: what it
// names must be what the program takes, and what the README lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/qdf/qdf_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

struct HelpOption {
  std::vector<std::string> names;  // "-q", "--quiet"
  std::string value;               // the name of its value ("N", "FILE"); "" when it takes none
};

struct HelpCommand {
  std::string name;
  std::vector<HelpOption> options;  // from its usage line and from the lines under it
};

struct Help {
  std::vector<HelpCommand> commands;
  std::vector<HelpOption> general;  // the block after the commands: of every command or of none
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Unbracketed(std::string word) {
  word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return c == '[' || c == ']'; }), word.end());
  return word;
}

bool IsValueName(const std::string& word) {
  auto upper = [](char c) { return (c >= 'A' && c <= 'Z') || c == '.'; };
  return !word.empty() && std::all_of(word.begin(), word.end(), upper);
}

size_t Indent(const std::string& line) {
  size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

// "-q, --quiet" or "--codepage N".
HelpOption OptionOf(const std::string& spelling) {
  HelpOption option;
  for (const std::string& word : Words(spelling)) {
    std::string name = word.back() == ',' ? word.substr(0, word.size() - 1) : word;
    if (name[0] == '-') option.names.push_back(name);
    else option.value = name;
  }
  return option;
}

// The options a usage line names: "SOURCE... -o FILE", "FILE [-o OUT]".
std::vector<HelpOption> UsageOptions(const std::vector<std::string>& words) {
  std::vector<HelpOption> options;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string word = Unbracketed(words[i]);
    if (word.size() < 2 || word[0] != '-') continue;
    HelpOption option;
    option.names.push_back(word);
    if (i + 1 < words.size() && IsValueName(Unbracketed(words[i + 1]))) option.value = Unbracketed(words[i + 1]);
    options.push_back(option);
  }
  return options;
}

// The help as a reader takes it: under "commands:", a command at indent 2
// with its usage, its options at a deeper indent, their texts from a fixed
// column on; after a blank line the options of no one command.
Help ParseHelp(const std::string& text) {
  Help help;
  std::vector<std::string> lines = Lines(text);
  auto start = std::find(lines.begin(), lines.end(), "commands:");
  if (start == lines.end()) return help;
  size_t column = 0;
  for (auto it = start + 1; it != lines.end() && !it->empty(); ++it)
    if (Indent(*it) > column) column = Indent(*it);  // a continuation line starts at the text column
  auto it = start + 1;
  for (; it != lines.end() && !it->empty(); ++it) {
    size_t indent = Indent(*it);
    if (indent >= column) continue;
    std::string first = it->substr(0, column);
    if (indent == 2) {
      std::vector<std::string> words = Words(first);
      HelpCommand command;
      command.name = words[0];
      command.options = UsageOptions(std::vector<std::string>(words.begin() + 1, words.end()));
      help.commands.push_back(command);
    } else if (!help.commands.empty()) {
      help.commands.back().options.push_back(OptionOf(first));
    }
  }
  for (++it; it != lines.end() && !it->empty(); ++it)
    if (Indent(*it) == 2 && (*it)[2] == '-') help.general.push_back(OptionOf(it->substr(0, column)));
  return help;
}

// The commands of the README's "## Commands" block, one "qdf NAME ..." line
// each, with the options that line names.
std::vector<std::pair<std::string, std::set<std::string>>> ReadmeCommands(const std::string& text) {
  std::vector<std::pair<std::string, std::set<std::string>>> commands;
  std::vector<std::string> lines = Lines(text);
  auto it = std::find(lines.begin(), lines.end(), "## Commands");
  while (it != lines.end() && it->compare(0, 3, "```") != 0) ++it;
  if (it == lines.end()) return commands;
  for (++it; it != lines.end() && it->compare(0, 3, "```") != 0; ++it) {
    std::vector<std::string> words = Words(*it);
    if (words.size() < 2 || words[0] != "qdf" || words[1][0] == '-') continue;  // qdf --help | --version
    std::set<std::string> options;
    for (size_t i = 2; i < words.size(); ++i) {
      std::string word = Unbracketed(words[i]);
      if (word.size() > 1 && word[0] == '-') options.insert(word);
    }
    commands.push_back(std::make_pair(words[1], options));
  }
  return commands;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string Joined(const std::set<std::string>& words) {
  return Joined(std::vector<std::string>(words.begin(), words.end()));
}

std::string QdfHelpText(const TempDir& dir) {
  Outcome help = Qdf(dir, "--help");
  EXPECT_EQ(help.exitCode, 0) << "got this exit code for --help, expected 0";
  return help.out;
}

bool NamedBy(const HelpOption& option, const std::string& name) {
  return std::find(option.names.begin(), option.names.end(), name) != option.names.end();
}

TEST(QdfHelp, ReadmeListsTheCommandsAndOptionsOfTheHelp) {
  TempDir dir("qdf-help");
  Help help = ParseHelp(QdfHelpText(dir));
  ASSERT_GE(help.commands.size(), 5u) << "got too few commands from the help, expected build, dump, template, "
                                         "check and show; the help's layout changed?";
  auto readme = ReadmeCommands(ReadFile(QDF_README));
  std::vector<std::string> helpNames, readmeNames;
  for (const HelpCommand& c : help.commands) helpNames.push_back(c.name);
  for (const auto& c : readme) readmeNames.push_back(c.first);
  EXPECT_EQ(Joined(readmeNames), Joined(helpNames))
      << "got these commands in tools/qdf/README.md's command list, expected the help's";
  std::set<std::string> general;
  for (const HelpOption& o : help.general) general.insert(o.names.begin(), o.names.end());
  for (const HelpCommand& c : help.commands) {
    auto listed = std::find_if(readme.begin(), readme.end(),
                               [&](const std::pair<std::string, std::set<std::string>>& r) {
                                 return r.first == c.name;
                               });
    if (listed == readme.end()) continue;  // reported above
    std::set<std::string> own;  // the help's options of this command
    for (const HelpOption& o : c.options) {
      own.insert(o.names.begin(), o.names.end());
      bool named = std::any_of(o.names.begin(), o.names.end(),
                               [&](const std::string& n) { return listed->second.count(n) != 0; });
      EXPECT_TRUE(named) << c.name << ": got README line without " << Joined(o.names) << ", which the help gives it";
    }
    for (const std::string& n : listed->second)
      EXPECT_TRUE(own.count(n) || general.count(n))
          << c.name << ": got " << n << " in its README line, expected only the help's options of it ("
          << Joined(own) << ") or of every command (" << Joined(general) << ")";
  }
}

// Each option the help names, by each of its names, with a value when it
// takes one (also as --name=value), given to every command: the commands it
// is listed under take it, the others refuse it as unknown.
TEST(QdfHelp, EachCommandTakesTheOptionsTheHelpGivesItAndRefusesTheOthers) {
  TempDir dir("qdf-help");
  std::string helpText = QdfHelpText(dir);
  Help help = ParseHelp(helpText);
  ASSERT_GE(help.commands.size(), 5u) << "got too few commands from the help; its layout changed?";
  std::string input = WriteText(dir, "m.txt", "ERMSG_XX = x\n");
  // Answered before the options are read: --help by every command, --version alone.
  const std::string kHelp = "--help", kVersion = "--version";
  std::vector<HelpOption> all = help.general;  // each option once, however many commands list it
  for (const HelpCommand& c : help.commands)
    for (const HelpOption& o : c.options)
      if (std::none_of(all.begin(), all.end(), [&](const HelpOption& a) { return a.names == o.names; }))
        all.push_back(o);
  const char* const kParseProblems[] = {"unknown option", "needs a value", "takes no value", "wants a code page",
                                        "needs a file name"};
  int runs = 0;
  for (const HelpCommand& c : help.commands) {
    for (const HelpOption& o : all) {
      if (NamedBy(o, kVersion)) continue;
      bool general = std::any_of(help.general.begin(), help.general.end(),
                                 [&](const HelpOption& g) { return g.names == o.names; });
      bool taken = general || std::any_of(c.options.begin(), c.options.end(),
                                          [&](const HelpOption& own) { return own.names == o.names; });
      std::string value = o.value.empty() ? "" : o.value == "N" ? "1252" : dir.path() + "/value-" + o.value;
      for (const std::string& name : o.names) {
        std::vector<std::string> spellings = {name + (value.empty() ? "" : " " + value)};
        if (!value.empty() && name.compare(0, 2, "--") == 0) spellings.push_back(name + "=" + value);
        for (const std::string& spelled : spellings) {
          std::string row = "qdf " + c.name + " " + spelled;
          Outcome r = Qdf(dir, c.name + " " + input + " " + spelled);
          ++runs;
          if (NamedBy(o, kHelp)) {
            EXPECT_TRUE(r.exitCode == 0 && r.out == helpText)
                << row << ": got exit code " << r.exitCode << " and other output, expected 0 and the help";
          } else if (taken) {
            for (const char* problem : kParseProblems)
              EXPECT_EQ(r.err.find(problem), std::string::npos)
                  << row << ": got \"" << problem << "\", expected the option taken; stderr:\n" << r.err;
          } else {
            std::string expected = "unknown option " + name + " for " + c.name;
            EXPECT_TRUE(r.exitCode == 2 && r.err.find(expected) != std::string::npos)
                << row << ": got exit code " << r.exitCode << " and stderr\n" << r.err << "expected 2 and \""
                << expected << "\"";
          }
        }
      }
    }
  }
  EXPECT_GT(runs, 50) << "got only " << runs << " command lines from the help, expected every option for "
                      << "every command";
  Outcome version = Qdf(dir, kVersion);
  EXPECT_TRUE(version.exitCode == 0 && version.out.compare(0, 4, "qdf ") == 0)
      << "qdf --version: got exit code " << version.exitCode << " and \"" << version.out
      << "\", expected 0 and \"qdf VERSION\"";
}

}  // namespace

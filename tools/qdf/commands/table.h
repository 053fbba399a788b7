// qdf's commands and options, each named once: the help text, the checks of
// a command line and the dispatch all come from the two tables in table.cpp.
#ifndef TRAMOLE_TOOLS_QDF_COMMANDS_TABLE_H
#define TRAMOLE_TOOLS_QDF_COMMANDS_TABLE_H

#include <string>

#include "tools/qdf/commands/common.h"

typedef int (*CommandRun)(const Options& o);

struct CommandEntry {
  const char* name;
  const char* arguments;  // its usage line after the name: "SOURCE... -o FILE"
  const char* help;       // its lines in the help, '\n' between them
  unsigned bit;           // its bit in OptionEntry::commands
  bool negativeArguments; // an argument such as -5 is a code (show), not an option
  CommandRun run;
};

// The command called `name`, or null.
const CommandEntry* FindCommand(const std::string& name);

// The help text (qdf --help), laid out from the tables.
std::string HelpText();

// Whether `argument` asks for the help (-h, --help) or the version (--version).
bool IsHelpOption(const std::string& argument);
bool IsVersionOption(const std::string& argument);

// Reads argv[2..] for `command` into `o`: options may come anywhere after
// the command, "--" ends them, "--name=value" is "--name value". False with
// `problem` set for an option the command does not take, a missing or
// unwanted value, or a value that is no code page or file name.
bool ParseOptions(int argc, char** argv, const CommandEntry& command, Options* o, std::string* problem);

#endif

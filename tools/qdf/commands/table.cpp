/*
 * Drives the command line and the help from two tables: one row per command and one per option.
 * The main program looks up argv[1] with FindCommand. ParseOptions then matches each later
 * argument against the option rows whose command mask includes that command's bit. It calls the
 * row's setter, and anything else becomes an argument. HelpText walks the same rows, so each
 * command lists its own options and the options of every command or none follow after. Rows
 * without a setter (--help, --version) never match in FindOption; IsHelpOption and IsVersionOption
 * recognise them instead.
 */
#include "tools/qdf/commands/table.h"

#include <string.h>

#include "tools/qdf/commands/build.h"
#include "tools/qdf/commands/check.h"
#include "tools/qdf/commands/dump.h"
#include "tools/qdf/commands/show.h"
#include "tools/qdf/commands/template.h"
#include "tools/qdf/numbers.h"

namespace {

// One bit per command, so an option row's commands field is a mask of them. CMD_EVERY (all five)
// and 0 put a row in the shared help block.
enum {
  CMD_BUILD = 1 << 0,
  CMD_DUMP = 1 << 1,
  CMD_TEMPLATE = 1 << 2,
  CMD_CHECK = 1 << 3,
  CMD_SHOW = 1 << 4,
  CMD_EVERY = CMD_BUILD | CMD_DUMP | CMD_TEMPLATE | CMD_CHECK | CMD_SHOW,
};

// Each row's bit must be a distinct CMD_ value, since option rows are picked by ANDing it with
// OptionEntry::commands. Help strings may hold '\n', and AddHelpEntry aligns each line.
const CommandEntry kCommands[] = {
    {"build", "SOURCE... -o FILE",
     "compile .po and plain KEY = text sources into FILE; each key\n"
     "comes from the first SOURCE that has it",
     CMD_BUILD, false, Build},
    {"dump", "FILE [-o OUT]", "write FILE back out as a plain source (or .po with --po)", CMD_DUMP, false, Dump},
    {"template", "SOURCE [-o FILE]", "the gettext template of SOURCE: msgctxt = key, msgid = its text", CMD_TEMPLATE,
     false, Template},
    {"check", "FILE", "report what the library loads and what it ignores, with offsets", CMD_CHECK, false, Check},
    {"show", "FILE [CODE...]", "what DALVIRE_GetErrorMsg returns for each code (default 0..16)", CMD_SHOW, true,
     Show},
};

// Takes the option's value into `o`; false with `problem` when the value
// is unusable. `name` is the option as given ("-o" or "--output").
typedef bool (*OptionSet)(Options* o, const std::string& name, const std::string& value, std::string* problem);

// A name may have several rows (--codepage, --json) as long as their command masks do not overlap:
// FindOption returns the first row that matches the command.
struct OptionEntry {
  const char* shortName;  // "-q", or null
  const char* longName;   // "--quiet"
  const char* alias;      // another name the help leaves out ("-f"), or null
  const char* value;      // its value's name in the help ("N", "OUT"); null: it takes none
  unsigned commands;      // the commands that take it; 0: none, it stands alone (qdf --version)
  // Its lines in the help, '\n' between them: under each command it names,
  // or, when it names every command or none, in the block after them.
  // Null: it has no lines (the command's usage line names it).
  const char* help;
  OptionSet set;          // null: answered before the options are read (--help, --version)
};

// Shared by -o, --dot and --svg. An empty value, as from --output=, is refused; "-" passes through
// and means standard output to the commands.
bool FileName(std::string* target, const std::string& name, const std::string& value, std::string* problem) {
  if (value.empty()) {
    *problem = name + " needs a file name (or - for standard output)";
    return false;
  }
  *target = value;
  return true;
}

bool SetOutput(Options* o, const std::string& name, const std::string& value, std::string* problem) {
  return FileName(&o->output, name, value, problem);
}
bool SetDot(Options* o, const std::string& name, const std::string& value, std::string* problem) {
  return FileName(&o->dot, name, value, problem);
}
bool SetSvg(Options* o, const std::string& name, const std::string& value, std::string* problem) {
  return FileName(&o->svg, name, value, problem);
}
// Unlike FileName, it takes an empty value, which leaves templateFile empty as if --template had
// not been given.
bool SetTemplate(Options* o, const std::string&, const std::string& value, std::string*) {
  o->templateFile = value;
  return true;
}
// A switch: it sets its flag and takes no value.
template <bool Options::*flag>
bool SetFlag(Options* o, const std::string&, const std::string&, std::string*) {
  // Instantiated once per flag member, e.g. SetFlag<&Options::quiet>, so every switch row shares
  // one setter shape.
  o->*flag = true;
  return true;
}

bool SetCodepage(Options* o, const std::string& name, const std::string& value, std::string* problem) {
  // Each setter overwrites, so a repeated option keeps its last value.
  if (ParseCodepage(value, &o->codepage)) return true;
  *problem = name + " wants a code page number or name such as 1252 or cp1252, not \"" + value + "\"";
  return false;
}

// In the order the help lists them. An option whose help differs between
// commands has a row for each.
const OptionEntry kOptions[] = {
    {"-o", "--output", nullptr, "FILE", CMD_BUILD | CMD_DUMP | CMD_TEMPLATE, nullptr, SetOutput},
    {nullptr, "--codepage", nullptr, "N", CMD_BUILD,
     "convert texts to ANSI code page N (1252, 1250, 932, 936, 949, 950, ...);\n"
     "without it, a .po header's X-Codepage: N names the code page,\n"
     "else a header charset that is a code page (CP1252, Shift_JIS, ...)\n"
     "(--codepage contradicting a header's is an error)",
     SetCodepage},
    {nullptr, "--use-fuzzy", "-f", nullptr, CMD_BUILD,
     "take the translation of .po entries flagged fuzzy; without it\n"
     "their msgid (the English text) stands in, with a warning",
     SetFlag<&Options::useFuzzy>},
    {nullptr, "--statistics", nullptr, nullptr, CMD_BUILD,
     "print each .po source's translated, fuzzy and untranslated count", SetFlag<&Options::statistics>},
    {nullptr, "--werror", nullptr, nullptr, CMD_BUILD, "treat warnings as errors (nothing is written)",
     SetFlag<&Options::werror>},
    {nullptr, "--po", nullptr, nullptr, CMD_DUMP, "write a gettext .po file", SetFlag<&Options::po>},
    {nullptr, "--template", nullptr, "POT", CMD_DUMP, "with --po: take each msgid from the template POT by key",
     SetTemplate},
    {nullptr, "--codepage", nullptr, "N", CMD_DUMP,
     "decode texts from code page N instead of escaping them; a text\n"
     "it cannot decode stays escaped, with a not-decoded warning",
     SetCodepage},
    {nullptr, "--json", nullptr, nullptr, CMD_CHECK, "the same report as JSON", SetFlag<&Options::json>},
    {nullptr, "--dot", nullptr, "OUT", CMD_CHECK,
     "also write the walk as a Graphviz DOT graph to OUT (- for standard\n"
     "output; the report then goes to standard error)",
     SetDot},
    {nullptr, "--svg", nullptr, "OUT", CMD_CHECK,
     "also draw that graph as SVG with Graphviz's dot -Tsvg (not in qdf.exe)", SetSvg},
    {nullptr, "--codepage", nullptr, "N", CMD_CHECK,
     "show texts decoded from code page N (default: the one the file\n"
     "records; another one than that is an error)",
     SetCodepage},
    {nullptr, "--json", nullptr, nullptr, CMD_SHOW, "as JSON", SetFlag<&Options::json>},
    {nullptr, "--codepage", nullptr, "N", CMD_SHOW, "show texts decoded from code page N", SetCodepage},
    {"-q", "--quiet", nullptr, nullptr, CMD_EVERY, "leave out notes", SetFlag<&Options::quiet>},
    {"-h", "--help", nullptr, nullptr, CMD_EVERY, "this help", nullptr},
    {nullptr, "--version", nullptr, nullptr, 0, "the version", nullptr},
};

// Printed first; the command lines follow its last line.
const char kHelpHead[] =
    "usage: qdf COMMAND [OPTION...] ARGUMENT...\n"
    "\n"
    "Builds and examines the message data file TRAMOLED.QDF.\n"
    "\n"
    "commands:\n";

// Printed after the shared options block, after one blank line.
const char kHelpTail[] =
    "Sources ending in .po or .pot are gettext files; all others are plain KEY = text files.\n"
    "A source is decoded whole before it is read: by a byte-order mark (UTF-8, UTF-16 LE/BE,\n"
    "UTF-32 LE/BE), else a .po file by its header's charset= (Shift_JIS, GBK, Big5, EUC-KR,\n"
    "CP1252, ...), else as UTF-8. One that does not decode is one error naming its line.\n"
    "- is standard input as a source or data file, and standard output with -o -.\n"
    "Valued options also take --option=value. Code pages are numbers or names (cp1252,\n"
    "windows-1250, shift_jis, gbk, big5, euc-kr, utf-8); codes are decimal (08 is 8) or 0x hex.\n"
    "Outputs are written to a temporary file and renamed over the target: a failure keeps\n"
    "the old file; a device or FIFO (/dev/stdout, NUL) is written to in place. An output that\n"
    "is an input (--template included), and inputs that are not regular files, are refused.\n"
    "\n"
    "exit codes:\n"
    "  0  clean: done, nothing to warn about (notes do not count)\n"
    "  1  warnings: done, but something is ignored or suspicious (check and show; dump had to\n"
    "     leave something out; dump, check or show met a text --codepage N cannot decode).\n"
    "     build exits 0 when it wrote FILE, warnings or not;\n"
    "     --werror makes its warnings errors\n"
    "  2  errors: the file is broken, a source is malformed, the command line is wrong, or a\n"
    "     file cannot be read or written (build writes nothing; the old output stays)\n";

// The help's text column: a name, then its help from here on, each further
// line of it indented as far.
const size_t kHelpColumn = 28;

// Pads the first line's name to column 28, or one space past it when longer. For example, indent 2
// plus "build SOURCE... -o FILE" (23 characters) makes 25, which is padded to 28; a 30-character
// name gets one space, ending at 31. Later lines start at column 28 either way. An empty help
// prints nothing, not even the name.
void AddHelpEntry(std::string* out, size_t indent, const std::string& name, const char* help) {
  std::string line = std::string(indent, ' ') + name;
  line.resize(line.size() < kHelpColumn ? kHelpColumn : line.size() + 1, ' ');
  for (const char* p = help; *p;) {
    const char* end = strchr(p, '\n');
    if (!end) end = p + strlen(p);
    *out += line + std::string(p, end) + "\n";
    line.assign(kHelpColumn, ' ');
    // At the terminating null, p stays on it and the loop ends; a trailing '\n' gives no blank
    // line.
    p = *end ? end + 1 : end;
  }
}

// Gives e.g. "-o, --output FILE" or "--codepage N". The alias is never shown.
std::string Spelling(const OptionEntry& s) {
  std::string text = s.shortName ? std::string(s.shortName) + ", " + s.longName : std::string(s.longName);
  return s.value ? text + " " + s.value : text;
}

// Such rows are printed once, after all commands, rather than under each.
bool OfEveryCommandOrNone(const OptionEntry& s) { return s.commands == CMD_EVERY || s.commands == 0; }

// Matches the alias too, so -f sets --use-fuzzy.
bool Named(const OptionEntry& s, const std::string& name) {
  return (s.shortName && name == s.shortName) || name == s.longName || (s.alias && name == s.alias);
}

// The row of `name` that `command` takes, or null.
const OptionEntry* FindOption(const std::string& name, const CommandEntry& command) {
  // Rows without a setter are skipped, so -h and --version are never options to parse.
  for (const OptionEntry& s : kOptions)
    if (s.set && (s.commands & command.bit) && Named(s, name)) return &s;
  return nullptr;
}

// Negative codes are arguments of show, not options.
bool IsNegativeNumber(const std::string& text) {
  // A lone "-" is not a number; it stays an argument.
  int32_t ignored;
  return text.size() > 1 && text[0] == '-' && ParseCode(text, &ignored);
}

}  // namespace

// Exact, case-sensitive match. Null for an unknown name.
const CommandEntry* FindCommand(const std::string& name) {
  for (const CommandEntry& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string HelpText() {
  std::string out = kHelpHead;
  // Commands indented 2; their own option rows indented 6 beneath them.
  for (const CommandEntry& c : kCommands) {
    AddHelpEntry(&out, 2, std::string(c.name) + " " + c.arguments, c.help);
    for (const OptionEntry& s : kOptions)
      if (s.help && (s.commands & c.bit) && !OfEveryCommandOrNone(s)) AddHelpEntry(&out, 6, Spelling(s), s.help);
  }
  out += "\n";
  // Gets -q and -h (CMD_EVERY) and --version (0).
  for (const OptionEntry& s : kOptions)
    if (s.help && OfEveryCommandOrNone(s)) AddHelpEntry(&out, 2, Spelling(s), s.help);
  return out + "\n" + kHelpTail;
}

bool IsHelpOption(const std::string& argument) {
  // Help is the setterless row that some command takes; version is the setterless row that none
  // take.
  for (const OptionEntry& s : kOptions)
    if (!s.set && s.commands && Named(s, argument)) return true;
  return false;
}

bool IsVersionOption(const std::string& argument) {
  for (const OptionEntry& s : kOptions)
    if (!s.set && !s.commands && Named(s, argument)) return true;
  return false;
}

bool ParseOptions(int argc, char** argv, const CommandEntry& command, Options* o, std::string* problem) {
  // argv[0] is the program and argv[1] the command, so options start at 2.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // "--name=value" is "--name value", as getopt_long reads it.
    std::string attached;
    bool hasAttached = false;
    size_t equals = a.find('=');
    // Only long options split, at the first '=': "--output=a=b" gives "a=b". "-o=x" stays whole
    // and is an unknown option.
    if (a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      attached = a.substr(equals + 1);
      a.erase(equals);
      hasAttached = true;
    }
    // After "--", everything is an argument, even names starting with '-'.
    if (a == "--") {
      for (++i; i < argc; ++i) o->arguments.push_back(argv[i]);
      break;
    }
    const OptionEntry* option = FindOption(a, command);
    if (!option) {
      // A lone "-" and, for a command that takes negative arguments, numbers like -5 fall through
      // as arguments.
      if (a.size() > 1 && a[0] == '-' && !(command.negativeArguments && IsNegativeNumber(a))) {
        *problem = "unknown option " + a + " for " + command.name;
        return false;
      }
      o->arguments.push_back(a);
    } else {
      std::string value;
      // A separate value is taken even when it starts with '-', so "-o -" means standard output.
      if (option->value) {
        if (hasAttached) {
          value = attached;
          // Marked used so the check after the option does not reject it.
          hasAttached = false;
        } else if (i + 1 >= argc) {
          *problem = a + " needs a value";
          return false;
        } else {
          value = argv[++i];
        }
      }
      // The name is passed as given (-o or --output) so that problems quote the user's spelling.
      if (!option->set(o, a, value, problem)) return false;
    }
    // Only an attached value on a switch gets here, e.g. --quiet=1.
    if (hasAttached) {
      *problem = a + " takes no value";
      return false;
    }
  }
  return true;
}

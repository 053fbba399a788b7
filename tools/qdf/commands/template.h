// qdf template: the gettext template of a source.
#ifndef TRAMOLE_TOOLS_QDF_COMMANDS_TEMPLATE_H
#define TRAMOLE_TOOLS_QDF_COMMANDS_TEMPLATE_H

#include <string>

#include "tools/qdf/commands/common.h"
#include "tools/qdf/source.h"

// The gettext template derived from a source: its entries in order, each
// with msgctxt = key, msgid = the entry's text (as UTF-8) and an empty
// msgstr, under a template header that takes the project and creation date
// from the source's header. `base` is the source's file name, for the
// comment. Returns false (with `why`) when a text is not valid UTF-8
// (a source built by hand rather than read).
bool TemplateSource(const ParsedSource& source, const std::string& base, std::string* out, std::string* why);

// Writes the template of the source o.arguments[0] to o.output or standard
// output. Returns 0, or 2 on errors.
int Template(const Options& o);

#endif

// qdf dump: a data file written back out as a source.
#ifndef TRAMOLE_TOOLS_QDF_COMMANDS_DUMP_H
#define TRAMOLE_TOOLS_QDF_COMMANDS_DUMP_H

#include "tools/qdf/commands/common.h"

// Writes the data file o.arguments[0] as a plain or (--po) gettext source
// to o.output or standard output. Returns 0, 1 when something had to be
// left out or a text did not decode, 2 on errors.
int Dump(const Options& o);

#endif

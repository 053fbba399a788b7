// qdf show: what the library returns for each code.
#ifndef TRAMOLE_TOOLS_QDF_COMMANDS_SHOW_H
#define TRAMOLE_TOOLS_QDF_COMMANDS_SHOW_H

#include "tools/qdf/commands/common.h"

// Prints the text DALVIRE_GetErrorMsg returns for each code of
// o.arguments[1..] (default 0..16) from the data file o.arguments[0], as
// text or (--json) JSON. Returns 0, 1 when a text did not decode, 2 on errors.
int Show(const Options& o);

#endif

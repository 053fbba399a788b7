// qdf check: what the library loads from a data file and what it ignores.
#ifndef TRAMOLE_TOOLS_QDF_COMMANDS_CHECK_H
#define TRAMOLE_TOOLS_QDF_COMMANDS_CHECK_H

#include "tools/qdf/commands/common.h"

// Reports on the data file o.arguments[0] as text or (--json) JSON, and
// draws its walk with --dot or --svg. Returns the report's exit code (0, 1
// for warnings, 2 for errors), 2 when the graph could not be written.
int Check(const Options& o);

#endif

// qdf build: sources compiled into a data file.
#ifndef TRAMOLE_TOOLS_QDF_COMMANDS_BUILD_H
#define TRAMOLE_TOOLS_QDF_COMMANDS_BUILD_H

#include "tools/qdf/commands/common.h"

// Compiles the sources o.arguments into o.output, each key from the first
// source that has it, and checks that the library loads what they say.
// Returns 0 when the file was written (warnings or not), 2 when not.
int Build(const Options& o);

#endif

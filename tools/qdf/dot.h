// `qdf check --dot`: the check's walk drawn as a Graphviz digraph.
#ifndef TRAMOLE_TOOLS_QDF_DOT_H
#define TRAMOLE_TOOLS_QDF_DOT_H

#include <stddef.h>

#include <string>

#include "tools/qdf/check.h"

// More nodes than this and runs of ordinary records (and section entries)
// are drawn as one node each.
const size_t kDotNodeLimit = 200;

struct DotOptions {
  bool quiet = false;               // leave notes out of the labels
  size_t nodeLimit = kDotNodeLimit;
};

// The walk as a Graphviz digraph: the header, the section entries and the
// records with their next-links, each node labelled with its findings' ids.
// The same report gives the same bytes; every label is printable ASCII.
// Of each record it keeps a few bytes while it draws, and the whole record
// only for those drawn as nodes of their own.
std::string FormatCheckDot(const CheckReplay& check, const DotOptions& options);
std::string FormatCheckDot(const CheckReport& report, const DotOptions& options);

#endif

// Writing a data file back out as a source that builds into a file that
// loads the same table.
#ifndef TRAMOLE_TOOLS_QDF_DUMP_H
#define TRAMOLE_TOOLS_QDF_DUMP_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/qdf/source.h"

#include "tools/qdf/check.h"
#include "tools/qdf/fileio.h"

struct DumpOptions {
  bool po = false;        // gettext .po instead of the plain format
  uint32_t codepage = 0;  // decode texts from this code page; 0 escapes every non-ASCII byte
  // (key, msgid in UTF-8) of a template: a .po dump takes each entry's msgid
  // from here by key, so that msgmerge against the template keeps it.
  const std::vector<std::pair<std::string, std::string>>* templateIds = nullptr;
  // Where a `not-decoded` warning goes for each key or text the code page
  // cannot decode exactly (it is written escaped, with a comment); none when null.
  Diagnostics* findings = nullptr;
};

// The records of the check, in the order the library reads them, written
// into `out` as they are gone through again (the caller finishes it). Sets
// *lossy when something had to be left out or changed (each such place
// carries a comment saying why).
void WriteDump(const CheckReplay& check, const DumpOptions& options, OutputStream* out, bool* lossy);
// The same for a report that holds its records, as a string.
std::string DumpSource(const CheckReport& report, const DumpOptions& options, bool* lossy);

#endif

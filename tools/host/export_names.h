// Export names as the public header declares them: TRAMOLE_EXPORT_NAME(f)
// is "f", and does not compile unless tramolew.h declares f, so the host
// cannot ask for a name the library does not have.
#ifndef TRAMOLE_TOOLS_HOST_EXPORT_NAMES_H
#define TRAMOLE_TOOLS_HOST_EXPORT_NAMES_H

#include "tramolew.h"

#define TRAMOLE_EXPORT_NAME(f) (sizeof(&(f)) ? #f : #f)

#endif

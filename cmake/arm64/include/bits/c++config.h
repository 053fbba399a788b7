// The C++ library headers of mingw's gcc, for an ARM64 build that has no
// compiled C++ library: every template is instantiated where it is used
// (no extern templates), and printf is msvcrt's rather than mingw's own
// (which is compiled code of the x86-64 runtime).
#include_next <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
#undef __USE_MINGW_ANSI_STDIO
#define __USE_MINGW_ANSI_STDIO 0

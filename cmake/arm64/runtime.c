/*
 * The runtime of the ARM64 programs and libraries of this build, in place of
 * the mingw-w64 runtime Debian does not have for aarch64: constructors and
 * destructors of C++ globals, and the msvcrt helpers mingw-w64's headers
 * expect a runtime to give. The entry points are in exe.c and dll.c, each an
 * object of its own, so a library never needs a main.
 */
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*Function)(void);

/* lld lays out .ctors and .dtors between these in a MinGW link: -1, the
   entries, then 0. */
extern Function __CTOR_LIST__[];
extern Function __DTOR_LIST__[];

/* Destructors of C++ globals, run at exit (programs) or at detach
   (libraries): each module keeps its own list, so a library that is
   unloaded never leaves one behind in msvcrt's list of the process. */
#define AT_EXIT_MAX 64
static Function at_exit[AT_EXIT_MAX];
static int at_exit_count;

int __cdecl atexit(Function function) {
  if (at_exit_count == AT_EXIT_MAX) return -1;
  at_exit[at_exit_count++] = function;
  return 0;
}

void TramoleRunAtExit(void) {
  while (at_exit_count > 0) at_exit[--at_exit_count]();
  for (Function* d = __DTOR_LIST__ + 1; *d; ++d) (*d)();
}

/* Constructors run from the last entry to the first, as mingw's runtime
   runs them. The compiler calls this at the top of main, too. */
void __main(void) {
  static int done;
  if (done) return;
  done = 1;
  size_t n = 0;
  while (__CTOR_LIST__[n + 1]) ++n;
  while (n > 0) __CTOR_LIST__[n--]();
}

/* Not in every msvcrt.dll; mingw's runtime gives its own too. */
size_t __cdecl strnlen(const char* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

size_t __cdecl wcsnlen(const wchar_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

/* C99's strtoull is msvcrt's _strtoui64. */
unsigned long long __cdecl strtoull(const char* text, char** end, int base) {
  return _strtoui64(text, end, base);
}

/* C99's vsnprintf, which mingw-w64's stdio.h makes of vsnprintf and
   snprintf for msvcrt: the length the whole text needs, and always a
   terminated buffer (msvcrt's _snprintf gives -1 when the text is cut and
   leaves the buffer unterminated then).
   The arguments go on to msvcrt as a variadic call, not as a va_list:
   Debian's arm64 Wine builds its msvcrt as a Linux library, whose va_list
   is not Windows' pointer to the arguments, so a va_list handed to it is
   misread. A Windows ARM64 va_list points at the arguments as 8-byte slots
   in order, so passing on the first 16 slots repeats the call exactly for
   up to 16 integer or pointer arguments, which is all our programs give. */
typedef unsigned long long Slot;
#define SLOTS(a) a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]

int __cdecl __ms_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  const Slot* a = (const Slot*)args;
  int result = size ? _snprintf(buffer, size, format, SLOTS(a)) : -1;
  if (result < 0 || (size_t)result >= size) {
    if (size) buffer[size - 1] = 0;
    result = _scprintf(format, SLOTS(a));
  }
  return result;
}

/* printf, one conversion at a time, so that a floating-point argument
   reaches msvcrt both ways a variadic callee may read it: Windows ARM64
   passes it in the next general register (the slot), Debian's arm64 Wine,
   whose msvcrt is a Linux library, reads it from the first floating-point
   register. Formats with '*' are passed on whole (integers only). */
static int PrintOne(const char* directive, char conversion, Slot slot) {
  if (strchr("fFeEgGaA", conversion)) {
    double value;
    memcpy(&value, &slot, sizeof value);
    return ((int (*)(FILE*, const char*, Slot, double))fprintf)(stdout, directive, slot, value);
  }
  return fprintf(stdout, directive, slot);
}

int __cdecl printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Slot* a = (const Slot*)args;
  int total = 0;
  if (strchr(format, '*')) {
    total = fprintf(stdout, format, SLOTS(a));
  } else {
    const char* p = format;
    while (*p) {
      const char* percent = strchr(p, '%');
      size_t literal = percent ? (size_t)(percent - p) : strlen(p);
      if (literal) total += (int)fwrite(p, 1, literal, stdout);
      if (!percent) break;
      const char* end = percent + 1;
      while (*end && !strchr("diouxXcspnfFeEgGaA%", *end)) ++end;
      if (!*end) {  /* a lone '%' at the end: as msvcrt would, print nothing of it */
        break;
      }
      char directive[32];
      size_t length = (size_t)(end - percent + 1);
      if (*end == '%') {
        total += (int)fwrite("%", 1, 1, stdout);
      } else if (length < sizeof directive && *end != 'n') {
        memcpy(directive, percent, length);
        directive[length] = 0;
        total += PrintOne(directive, *end, *a++);
      }
      p = end + 1;
    }
  }
  va_end(args);
  return total;
}

/* mingw-w64's stdio.h names the standard streams through this; msvcrt
   has the table itself. */
__declspec(dllimport) FILE* __cdecl __iob_func(void);
static FILE* __cdecl IobFunc(unsigned index) {
  return &__iob_func()[index];
}
FILE* (__cdecl* __imp___acrt_iob_func)(unsigned) = IobFunc;

// UTF-8 <-> UTF-16 conversion of paths for the Windows backend (os_win.cpp
// and os_win_spooler.cpp), by platform/unicode.h's rule: a path converts
// exactly or not at all.
#ifndef TRAMOLE_PLATFORM_OS_WIN_TEXT_H
#define TRAMOLE_PLATFORM_OS_WIN_TEXT_H

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include "platform/os.h"
#include "platform/unicode.h"

// A UTF-8 path the library built, as UTF-16 in `wide` (OS_MAX_PATH units);
// 0 when it is not valid UTF-8 or longer than the system's limit.
inline int WidePath(const char* path, WCHAR* wide) {
  size_t n = Utf8ToUtf16(path, strlen(path), reinterpret_cast<Utf16Unit*>(wide), OS_MAX_PATH - 1, UNICODE_REFUSE);
  if (n == UNICODE_FAILED) return 0;
  wide[n] = 0;
  return 1;
}

// `count` units of UTF-16 as terminated UTF-8 in `out` (`room` bytes); 0
// when they hold an unpaired surrogate or do not fit.
inline int Utf8Text(const WCHAR* wide, int count, char* out, uint32_t room) {
  if (room == 0 || room > 0x7FFFFFFF || count < 0) return 0;
  size_t n = Utf16ToUtf8(reinterpret_cast<const Utf16Unit*>(wide), (size_t)count, out, room - 1, UNICODE_REFUSE);
  if (n == UNICODE_FAILED) return 0;
  out[n] = '\0';
  return 1;
}

#endif

/*
 * Converts a wide string to UTF-8 in two passes: measure the output length, then fill a buffer of
 * exactly that size.
 */
#include "tools/qdf/winargs.h"

#include "platform/unicode.h"

std::string WideToUtf8(const std::wstring& wide) {
  const Utf16Unit* units = reinterpret_cast<const Utf16Unit*>(wide.data());
  size_t n = Utf16ToUtf8(units, wide.size(), nullptr, 0, UNICODE_REPLACE);
  std::string utf8(n, '\0');
  // Skipped when the measured length is zero, so the result stays empty.
  if (n) Utf16ToUtf8(units, wide.size(), &utf8[0], n, UNICODE_REPLACE);
  return utf8;
}

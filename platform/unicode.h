// UTF-8 and UTF-16: the one validator and the one conversion of the
// library, its backends and the tools. Pure code: nothing here calls the OS.
#ifndef TRAMOLE_PLATFORM_UNICODE_H
#define TRAMOLE_PLATFORM_UNICODE_H

#include <stddef.h>
#include <stdint.h>

// A UTF-16 code unit; Windows' WCHAR arrays are passed as arrays of these.
typedef uint16_t __attribute__((may_alias)) Utf16Unit;

// Length (1 to 4) of the well-formed UTF-8 sequence that starts at byte `at`
// of the `size` bytes of `text`, or 0 when none does: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut off by the end. Its code
// point goes to *codePoint when one is given. `at` must be below `size`.
size_t Utf8SequenceAt(const char* text, size_t size, size_t at, uint32_t* codePoint);

// Offset of the first byte of the `bytes` bytes of `text` that starts no
// well-formed sequence, or `bytes` when there is none.
size_t Utf8ValidLength(const char* text, size_t bytes);

// 1 when the `bytes` bytes are well-formed UTF-8: what the system converts
// to UTF-16.
int Utf8IsValid(const char* text, size_t bytes);

// What a conversion does with input that is not well-formed.
enum UnicodeInvalid {
  UNICODE_REFUSE,   // the conversion fails
  UNICODE_REPLACE,  // each bad byte, or each unpaired surrogate, becomes U+FFFD
};

// Returned by a conversion that fails.
#define UNICODE_FAILED ((size_t)-1)

// UTF-16 of the `bytes` bytes of UTF-8 `text`. The units go to `out` when it
// is not null, `room` of them at most; no terminator is added. Returns the
// units the whole text takes, or UNICODE_FAILED when it is not well-formed
// and `invalid` is UNICODE_REFUSE, or when they do not fit in `room`.
size_t Utf8ToUtf16(const char* text, size_t bytes, Utf16Unit* out, size_t room, UnicodeInvalid invalid);

// UTF-8 of `count` units of UTF-16, the same way: bytes to `out` (at most
// `room`, no terminator), the bytes the whole text takes, or UNICODE_FAILED.
size_t Utf16ToUtf8(const Utf16Unit* units, size_t count, char* out, size_t room, UnicodeInvalid invalid);

#endif

// Code-page conversion of message texts on top of platform/codepage.h.
#ifndef TRAMOLE_TOOLS_QDF_TEXTCODE_H
#define TRAMOLE_TOOLS_QDF_TEXTCODE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tools/qdf/source.h"

struct ConversionFailure {
  size_t index = 0;  // byte of the SourceText where the trouble starts
  std::string reason;
};

// Whether texts can be converted to `codepage`: this host knows it and it
// keeps ASCII as ASCII (the keys and the escapes rely on that).
bool UsableCodepage(uint32_t codepage, std::string* why);

// Whether this host converts from and to `codepage` at all.
bool KnownCodepage(uint32_t codepage, std::string* why);

// The literal bytes of `text` (UTF-8: sources are decoded before they are
// read) converted to `codepage`; raw bytes (numeric escapes) are copied as
// they are. A character that does not survive the way there and back (no
// best fit) is a failure.
bool ConvertSourceText(const SourceText& text, uint32_t codepage, std::string* out, ConversionFailure* failure);

// The code-page bytes as UTF-8, but only when converting back gives the
// same bytes and no C1 control or private-use character appears (a byte
// the code page leaves to the vendor or the user is no text a translator
// wrote, but the sign of the wrong code page); otherwise false.
bool DecodeExactly(uint32_t codepage, const std::string& bytes, std::string* utf8);

// Why DecodeExactly refuses the bytes, naming the first byte or character
// at fault ("byte 0x81 at 3 begins no character of code page 1252"); "" when
// it does not refuse them.
std::string WhyNotDecoded(uint32_t codepage, const std::string& bytes);

#endif

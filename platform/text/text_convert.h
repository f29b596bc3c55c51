// Conversions between the library's UTF-8 texts and the platform's UTF-16
// texts, and decimal parsing. None of them throws or reports an error: a
// failure gives the empty text or 0.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/wide_string.h"

namespace kdms {

// Converts up to the first NUL; invalid input is replaced, not refused.
WString utf8ToWide(const std::string& text);
std::string wideToUtf8(const WString& text);

// As utf8ToWide, but invalid UTF-8 gives the empty text; null gives empty.
WString utf8ToWideStrict(const char* text);

// Converts exactly text.size() units, NULs included.
std::string wideToUtf8Counted(const WString& text);

// Leading white space and one sign, then digits up to the first other
// character. No digits, or a value out of range, gives 0.
int32_t parseIntOrZero(const std::string& text);

// As above for an unsigned 64-bit value; a leading minus negates modulo 2^64.
uint64_t parseUnsignedOrZero(const std::string& text);

}  // namespace kdms

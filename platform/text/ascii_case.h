// ASCII case folding, the one rule wherever names are compared without
// regard to case: only A-Z and a-z change, every other unit stays as it is
// (UTF-8 bytes above 127, UTF-16 units beyond ASCII), and no locale is
// consulted. Header only and dependent on nothing, so that every layer may
// use it, the POSIX half of the seam included.
#pragma once

namespace kdms {

// One unit of any character type (char, char16_t, wchar_t, unsigned).
template <typename Unit>
constexpr Unit asciiLowerUnit(Unit unit) {
  return unit >= Unit('A') && unit <= Unit('Z') ? static_cast<Unit>(unit - Unit('A') + Unit('a'))
                                                : unit;
}

template <typename Unit>
constexpr Unit asciiUpperUnit(Unit unit) {
  return unit >= Unit('a') && unit <= Unit('z') ? static_cast<Unit>(unit - Unit('a') + Unit('A'))
                                                : unit;
}

// True when the NUL-terminated `text` (of any unit type) is `expected`, an
// ASCII text, with ASCII letters folded.
template <typename Unit>
constexpr bool equalsAsciiIgnoringCase(const Unit* text, const char* expected) {
  for (; *expected != '\0'; ++text, ++expected) {
    if (*text == 0 || asciiLowerUnit(static_cast<unsigned>(*text)) !=
                          asciiLowerUnit(static_cast<unsigned>(static_cast<unsigned char>(*expected))))
      return false;
  }
  return *text == 0;
}

// A whole text (std::string, a UTF-16 string) with its ASCII letters folded.
template <typename Text>
Text asciiLower(Text text) {
  for (auto& unit : text) unit = asciiLowerUnit(unit);
  return text;
}

template <typename Text>
Text asciiUpper(Text text) {
  for (auto& unit : text) unit = asciiUpperUnit(unit);
  return text;
}

// Whether two texts of one type are the same once their ASCII letters are
// folded.
template <typename Text>
bool equalsIgnoringAsciiCase(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (decltype(a.size()) i = 0; i < a.size(); ++i)
    if (asciiLowerUnit(a[i]) != asciiLowerUnit(b[i])) return false;
  return true;
}

}  // namespace kdms

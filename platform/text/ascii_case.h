// ASCII case folding, the one rule wherever names are compared without
// regard to case: only A-Z and a-z change, every other unit stays as it is
// (UTF-8 bytes above 127, UTF-16 units beyond ASCII), and no locale is
// consulted. Header only and dependent on nothing, so that every layer may
// use it, the POSIX half of the seam included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

namespace ascii_case_detail {

// The units of a text and how many there are: a string or string view
// whole, a NUL-terminated text (a pointer, or an array such as a string
// literal or a fixed name buffer) up to its NUL.
template <typename Unit>
struct Units {
  const Unit* data;
  std::size_t size;
};

template <typename Text>
constexpr auto unitsOf(const Text& text) {
  if constexpr (std::is_pointer_v<Text> || std::is_array_v<Text>) {
    using Unit = std::remove_cv_t<std::remove_pointer_t<std::decay_t<Text>>>;
    const Unit* data = text;
    std::size_t size = 0;
    if constexpr (std::is_array_v<Text>) {
      while (size < std::extent_v<Text> && data[size] != Unit(0)) ++size;
    } else {
      while (data[size] != Unit(0)) ++size;
    }
    return Units<Unit>{data, size};
  } else {
    return Units<typename Text::value_type>{text.data(), text.size()};
  }
}

// A unit as the code it stands for: a char above 127 is a byte of UTF-8,
// never a negative number.
template <typename Unit>
constexpr std::uint32_t codeOf(Unit unit) {
  return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
}

}  // namespace ascii_case_detail

// Whether two texts are the same once their ASCII letters are folded. Each
// may be a string, a string view or a NUL-terminated text, of any unit
// type (a UTF-16 name against an ASCII literal, say); units compare by
// their code, so a unit beyond ASCII matches only itself.
template <typename A, typename B>
constexpr bool equalsAsciiIgnoringCase(const A& a, const B& b) {
  const auto left = ascii_case_detail::unitsOf(a);
  const auto right = ascii_case_detail::unitsOf(b);
  if (left.size != right.size) return false;
  for (std::size_t i = 0; i < left.size; ++i)
    if (asciiLowerUnit(ascii_case_detail::codeOf(left.data[i])) !=
        asciiLowerUnit(ascii_case_detail::codeOf(right.data[i])))
      return false;
  return true;
}

}  // namespace kdms

/*
 * Pins down the UTF-8 and wide conversions and the two number parsers. The plain conversions end
 * at the first zero and the counted one carries zeros through; malformed input is replaced in both
 * directions. The parsers read a leading number, ignore what follows it and give 0 when there is
 * none. The tests share no state and can run in any order.
 */
#include "platform/text/text_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(TextConvert, Utf8ToWideStopsAtTheFirstZeroByte) {
  // The explicit length keeps the zero inside the std::string; built from the bare literal it
  // would already end at "ab".
  EXPECT_EQ(kdms::utf8ToWide(std::string("ab\0cd", 5)), WString(WIDE("ab")));
  EXPECT_EQ(kdms::utf8ToWide(std::string("\0cd", 3)), WString());
  EXPECT_EQ(kdms::utf8ToWide(""), WString());
}

TEST(TextConvert, WideToUtf8StopsAtTheFirstZeroUnitButCountedKeepsThem) {
  const WString text(WIDE("a\0\u00E9"), 3);
  EXPECT_EQ(kdms::wideToUtf8(text), "a");
  EXPECT_EQ(kdms::wideToUtf8Counted(text), std::string("a\0\xC3\xA9", 4));
  EXPECT_EQ(kdms::wideToUtf8Counted(WString(2, 0)), std::string(2, '\0'));
  EXPECT_EQ(kdms::wideToUtf8Counted(WString()), "");
}

TEST(TextConvert, InvalidInputIsReplacedNotRefused) {
  // \377 is octal because a hex escape would take in the b after it. The cut-off pair E2 82
  // becomes one replacement character, not two.
  EXPECT_EQ(kdms::utf8ToWide("a\377b\xE2\x82"), WString(WIDE("a\uFFFDb\uFFFD")));
  const WString loneSurrogate{WIDE('x'), WIDE('\xD800'), WIDE('y')};
  EXPECT_EQ(kdms::wideToUtf8(loneSurrogate), "x\xEF\xBF\xBDy");
  EXPECT_EQ(kdms::wideToUtf8Counted(loneSurrogate), "x\xEF\xBF\xBDy");
}

TEST(TextConvert, RoundTripsNonAsciiText) {
  const std::string text = "\xE5\x9F\x9F\xE5\x90\x8D \xF0\x9F\x98\x80 caf\xC3\xA9";
  EXPECT_EQ(kdms::utf8ToWide(text), WString(WIDE("\u57DF\u540D \U0001F600 caf\u00E9")));
  EXPECT_EQ(kdms::wideToUtf8(kdms::utf8ToWide(text)), text);
}

TEST(TextConvert, ParseIntOrZero) {
  // A value out of range gives 0 and is not clamped: 2147483647 is kept, 2147483648 is not. A sign
  // must touch its digits, so "- 5" gives 0.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},
      {"  -17", -17},
      {"\t\n+8", 8},
      {"12abc", 12},
      {"007", 7},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(kdms::parseIntOrZero(c.text), c.value) << c.text;
}

TEST(TextConvert, ParseUnsignedOrZero) {
  const uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // A minus sign wraps modulo 2^64, so "-1" is the largest value, whereas one past the largest
  // value gives 0.
  const struct {
    const char* text;
    uint64_t value;
  } cases[] = {
      {"0", 0},
      {"  7", 7},
      {"12x", 12},
      {"18446744073709551615", kMax},
      {"18446744073709551616", 0},
      {"-1", kMax},
      {"-2", kMax - 1},
      {"x", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(kdms::parseUnsignedOrZero(c.text), c.value) << c.text;
}

}  // namespace

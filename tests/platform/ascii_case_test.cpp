// ASCII case folding: the letters change, their neighbours and every unit
// beyond ASCII do not, in each character type the callers fold.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/ascii_case.h"

namespace kdms {
namespace {

TEST(AsciiCase, FoldsOnlyTheLetters) {
  struct Case {
    unsigned unit;
    unsigned lower;
    unsigned upper;
  };
  const Case cases[] = {
      {'@', '@', '@'},       {'A', 'a', 'A'},       {'Z', 'z', 'Z'},       {'[', '[', '['},
      {'`', '`', '`'},       {'a', 'a', 'A'},       {'z', 'z', 'Z'},       {'{', '{', '{'},
      {0xC0, 0xC0, 0xC0},    {0xE0, 0xE0, 0xE0},    {0x130, 0x130, 0x130}, {0x212A, 0x212A, 0x212A},
      {0xFF21, 0xFF21, 0xFF21},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asciiLowerUnit(c.unit), c.lower) << std::hex << c.unit;
    EXPECT_EQ(asciiUpperUnit(c.unit), c.upper) << std::hex << c.unit;
    const auto wide = static_cast<char16_t>(c.unit);
    EXPECT_EQ(asciiLowerUnit(wide), static_cast<char16_t>(c.lower)) << std::hex << c.unit;
    if (c.unit < 0x100) {
      // Bytes above 127 are negative chars where char is signed.
      const char byte = static_cast<char>(static_cast<unsigned char>(c.unit));
      EXPECT_EQ(asciiLowerUnit(byte), static_cast<char>(static_cast<unsigned char>(c.lower)))
          << std::hex << c.unit;
      EXPECT_EQ(asciiUpperUnit(byte), static_cast<char>(static_cast<unsigned char>(c.upper)))
          << std::hex << c.unit;
    }
  }
}

TEST(AsciiCase, FoldsWholeTextsAndLeavesUtf8Alone) {
  EXPECT_EQ(asciiLower(std::string("Domain\xC3\x84Svc.EXE")), "domain\xC3\x84svc.exe");
  EXPECT_EQ(asciiUpper(std::string("d41d8cd98f00b204")), "D41D8CD98F00B204");
  EXPECT_EQ(asciiLower(std::u16string(u"Explorer.EXE\u00C4")), u"explorer.exe\u00C4");
}

TEST(EqualsAsciiIgnoringCase, FoldsOnlyAsciiLetters) {
  using S = std::string;
  EXPECT_TRUE(equalsAsciiIgnoringCase(S("C:\\Data\\X.cfg"), S("c:\\data\\x.CFG")));
  EXPECT_FALSE(equalsAsciiIgnoringCase(S("a"), S("ab")));
  EXPECT_FALSE(equalsAsciiIgnoringCase(S("\xc3\x84"), S("\xc3\xa4"))) << "non-ASCII letters stay";
  EXPECT_FALSE(equalsAsciiIgnoringCase(S("["), S("{"))) << "only A-Z fold";
  EXPECT_TRUE(equalsAsciiIgnoringCase(S(""), S("")));
  EXPECT_TRUE(equalsAsciiIgnoringCase(std::u16string(u"Explorer.EXE"), std::u16string(u"explorer.exe")));
  EXPECT_FALSE(equalsAsciiIgnoringCase(std::u16string(u"explorer.exe\u00C4"),
                                       std::u16string(u"explorer.exe\u00E4")));
}

// The forms the callers compare: a process's UTF-16 name buffer or a
// NUL-terminated text against an ASCII name.
TEST(EqualsAsciiIgnoringCase, TakesBuffersAndNulTerminatedTextsOfAnyUnit) {
  const char16_t exe[16] = u"Explorer.EXE";
  const char16_t* const exePointer = exe;
  EXPECT_TRUE(equalsAsciiIgnoringCase(exe, "explorer.exe"));
  EXPECT_TRUE(equalsAsciiIgnoringCase(exePointer, std::string("EXPLORER.exe").c_str()));
  EXPECT_FALSE(equalsAsciiIgnoringCase(exe, "explorer.ex")) << "a longer name";
  EXPECT_FALSE(equalsAsciiIgnoringCase(exe, "explorer.exe2")) << "a shorter name";
  EXPECT_FALSE(equalsAsciiIgnoringCase(exe, "")) << "an empty name";
  EXPECT_TRUE(equalsAsciiIgnoringCase(std::u16string(u"Ab"), u"aB"));
  // A unit beyond ASCII is not the letter its low byte spells.
  EXPECT_FALSE(equalsAsciiIgnoringCase(u"\u0141b", "ab"));
  EXPECT_FALSE(equalsAsciiIgnoringCase(u"\uFF21", "A"));
  // A buffer filled to its end without a NUL ends with the buffer.
  const char16_t full[3] = {u'a', u'B', u'c'};
  EXPECT_TRUE(equalsAsciiIgnoringCase(full, "ABC"));
  EXPECT_FALSE(equalsAsciiIgnoringCase(full, "ABCD"));
  static_assert(equalsAsciiIgnoringCase("Domain", "dOMAIN"), "folds in constant expressions");
}

}  // namespace
}  // namespace kdms

/*
 * Checks two helpers for path text: one turns each run of slashes and backslashes into one
 * backslash, the other compares strings with only A-Z folded.
 */
#include "core/config_path.h"

#include <gtest/gtest.h>

namespace kdms {
namespace {

TEST(NormalizeConfigPath, SeparatorsBecomeSingleBackslashesAndNothingElseChanges) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:/data//x.cfg", "C:\\data\\x.cfg"},
      {"\\\\server\\share\\\\a", "\\server\\share\\a"},
      {"/\\/\\", "\\"},
      {"C:\\Data\\.\\..\\X.CFG\\", "C:\\Data\\.\\..\\X.CFG\\"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeConfigPath(c.first), c.second) << c.first;
}

TEST(EqualsIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equalsIgnoringAsciiCase("C:\\Data\\X.cfg", "c:\\data\\x.CFG"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("a", "ab"));
  // Both are two-byte UTF-8 letters, capital and small a-umlaut; they differ in the second byte
  // alone.
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xc3\x84", "\xc3\xa4")) << "non-ASCII letters stay";
  // These two differ by 0x20 like "A" and "a", so folding by that bit alone would match them.
  EXPECT_FALSE(equalsIgnoringAsciiCase("[", "{")) << "only A-Z fold";
  EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
}

}  // namespace
}  // namespace kdms

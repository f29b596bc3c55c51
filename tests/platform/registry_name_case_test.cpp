// Key and value names are the same whatever the case of each ASCII letter,
// 'A' to 'Z', and only of those: the characters just outside the two
// alphabets name other keys and values.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/registry_values.h"
#include "tests/support/registry_sandbox.h"

namespace {

using registrytest::query;
using registrytest::setText;
using registrytest::textBytes;

const WString kKey = WIDE("Software\\Veltrano\\RegistryCaseTest");

class RegistryNameCase : public ::testing::Test {
 protected:
  testsupport::RegistrySandbox sandbox;
};

TEST_F(RegistryNameCase, EveryAsciiLetterFoldsInKeyAndValueNames) {
  for (char upper = 'A'; upper <= 'Z'; ++upper) {
    const WCHAR lower = static_cast<WCHAR>(upper - 'A' + 'a');
    const WString written = WString(WIDE("k")) + static_cast<WCHAR>(upper);
    const WString asked = WString(WIDE("K")) + lower;
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\") + written, written, WIDE("x")),
              ERROR_SUCCESS)
        << upper;
    const registrytest::Read read = query(HKEY_CURRENT_USER, kKey + WIDE("\\") + asked, asked);
    EXPECT_EQ(read.status, ERROR_SUCCESS) << "'" << upper << "' written, its lower case asked";
    EXPECT_EQ(read.data, textBytes(WIDE("x"))) << upper;
  }
}

TEST_F(RegistryNameCase, TheNeighboursOfTheAlphabetsDoNotFold) {
  // Each pair differs by the 0x20 that folds a letter.
  const struct {
    WCHAR one;
    WCHAR other;
  } pairs[] = {{WIDE('@'), WIDE('`')}, {WIDE('['), WIDE('{')}, {WIDE('^'), WIDE('~')}};
  for (const auto& pair : pairs) {
    const WString one = WString(WIDE("v")) + pair.one;
    const WString other = WString(WIDE("v")) + pair.other;
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\") + one, one, WIDE("one")), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\") + one, other, WIDE("other")),
              ERROR_SUCCESS);
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey + WIDE("\\") + one, one).data, textBytes(WIDE("one")))
        << static_cast<char>(pair.one) << " and " << static_cast<char>(pair.other)
        << " name one value";
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey + WIDE("\\") + other, one).status,
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
        << static_cast<char>(pair.one) << " and " << static_cast<char>(pair.other)
        << " name one key";
  }
}

}  // namespace

// Environment-variable expansion and the application-data folder, through
// the Windows-shaped calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "tests/support/environment_override.h"

namespace {

// Expands into a buffer of 1024 units, far more than the cases need, and reads the result up to
// its first NUL. The call's own return value goes to needed when the caller passes it.
std::string expand(const std::string& text, DWORD* needed = nullptr) {
  const WString source = kdms::utf8ToWide(text);
  std::vector<WCHAR> buffer(1024, 0);
  const DWORD result =
      ExpandEnvironmentStringsW(source.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (needed) *needed = result;
  return kdms::wideToUtf8(WString(buffer.data()));
}

TEST(EnvironmentExpansion, ReplacesKnownNamesAndKeepsTheRest) {
  testsupport::EnvironmentOverride known("DSVC_TEST_KNOWN", "value");
  testsupport::EnvironmentOverride empty("DSVC_TEST_UNSET");
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"%DSVC_TEST_KNOWN%", "value"},
      {"a\\%DSVC_TEST_KNOWN%\\b", "a\\value\\b"},
      {"%DSVC_TEST_KNOWN%%DSVC_TEST_KNOWN%", "valuevalue"},
      {"%dsvc_test_known%", "value"},
      {"%DSVC_TEST_KNOW%", "%DSVC_TEST_KNOW%"},  // the start of a known name only
      {"%DSVC_TEST_UNSET%", "%DSVC_TEST_UNSET%"},
      {"%DSVC_TEST_UNSET%%DSVC_TEST_KNOWN%", "%DSVC_TEST_UNSET%value"},
      {"100%", "100%"},
      {"no references", "no references"},
      {"", ""},
  };
  for (const Case& c : cases) {
    DWORD needed = 0;
    EXPECT_EQ(expand(c.text, &needed), c.expected) << c.text;
    EXPECT_EQ(needed, kdms::utf8ToWide(c.expected).size() + 1) << c.text;
  }
}

TEST(EnvironmentExpansion, AnswersTheSizeNeededWhenTheBufferIsSmall) {
  testsupport::EnvironmentOverride known("DSVC_TEST_KNOWN", "a longer value");
  const WString source = WIDE("<%DSVC_TEST_KNOWN%>");
  // The value has 14 characters, the angle brackets add 2 and the NUL 1, which makes 17.
  EXPECT_EQ(ExpandEnvironmentStringsW(source.c_str(), nullptr, 0), 17u);
  WCHAR small[4] = {};
  // The answer stays 17 with a short buffer, so a caller sees the shortage by a result above the
  // size it passed.
  EXPECT_EQ(ExpandEnvironmentStringsW(source.c_str(), small, 4), 17u);
}

TEST(SpecialFolders, TheApplicationDataFolderIsAnAbsolutePath) {
  WCHAR path[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
  const WString folder(path);
  ASSERT_FALSE(folder.empty());
  // Callers can append a backslash and a name without doubling the separator.
  EXPECT_NE(folder.back(), WIDE('\\'));
  EXPECT_EQ(folder.find(WIDE('/')), WString::npos);
}

}  // namespace

// Where the POSIX layer's conversions knowingly stop short of Windows'.
#include <gtest/gtest.h>

#include "platform/text/wide_string.h"
#include "platform/win32/win32.h"

namespace {

TEST(UnicodeConversionPosix, OnlyTheUtf8CodePageIsKnown) {
  for (UINT codePage : {0u, 1252u, 936u}) {
    WCHAR wide[4];
    char bytes[4];
    // Cleared before each call: both calls expect the same error, so the first one's would
    // otherwise satisfy the second check.
    SetLastError(ERROR_SUCCESS);
    // Text, length and buffer are all valid, which leaves the code page as the only ground for
    // refusal.
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, "a", 1, wide, 4), 0) << codePage;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << codePage;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, WIDE("a"), 1, bytes, 4, nullptr, nullptr), 0)
        << codePage;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << codePage;
  }
}

}  // namespace

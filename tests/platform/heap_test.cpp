// The process heap through the seam: what the manager calls after a large
// document went.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/memory/free_memory.h"
#include "platform/win32/win32.h"

namespace {

TEST(ProcessHeap, CompactsAfterManySmallBlocksWentAndStaysUsable) {
  {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 20000; ++i) blocks.emplace_back(new char[200]);
  }
  ASSERT_NE(GetProcessHeap(), nullptr);
  // Windows answers the largest free block, 0 when none is left (Wine
  // always 0); the POSIX layer answers 1 for the process heap and refuses
  // any other handle.
  const SIZE_T answer = HeapCompact(GetProcessHeap(), 0);
#ifndef _WIN32
  EXPECT_EQ(answer, 1u);
  int other = 0;
  EXPECT_EQ(HeapCompact(&other, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
#else
  (void)answer;
#endif
  kdms::returnFreeMemory();
  std::vector<std::unique_ptr<char[]>> after;
  for (int i = 0; i < 1000; ++i) after.emplace_back(new char[1 << 12]());
  EXPECT_EQ(after.back()[0], 0);
}

}  // namespace

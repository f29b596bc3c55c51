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
  EXPECT_NE(HeapCompact(GetProcessHeap(), 0), 0u) << GetLastError();
  kdms::returnFreeMemory();
  std::unique_ptr<char[]> after(new char[1 << 20]);
  after[0] = 'x';
  EXPECT_EQ(after[0], 'x');
}

}  // namespace

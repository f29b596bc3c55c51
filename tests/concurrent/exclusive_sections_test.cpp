// Exclusive sections of the lookup lock exclude each other, not only the
// shared ones: the manager's commits rely on one swap at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/concurrent/read_mostly_lock.h"

namespace kdms {
namespace {

constexpr std::chrono::seconds kHang(30);

TEST(ExclusiveSections, ASecondWriterWaitsForTheFirstToLeave) {
  ReadMostlyLock lock;
  std::promise<void> firstInside, firstMayLeave;
  std::atomic<bool> firstLeft{false};
  std::thread first([&] {
    ExclusiveSection section(lock);
    firstInside.set_value();
    firstMayLeave.get_future().wait();
    firstLeft = true;
  });
  ASSERT_EQ(firstInside.get_future().wait_for(kHang), std::future_status::ready);
  std::atomic<bool> secondInside{false};
  bool firstGoneWhenSecondCame = false;
  std::thread second([&] {
    ExclusiveSection section(lock);
    firstGoneWhenSecondCame = firstLeft.load();
    secondInside = true;
  });
  // Give the second writer time to try; it must still be outside.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondInside.load()) << "a second writer entered while the first was inside";
  firstMayLeave.set_value();
  first.join();
  second.join();
  EXPECT_TRUE(firstGoneWhenSecondCame);
}

TEST(ExclusiveSections, ManyWritersNeverOverlap) {
  ReadMostlyLock lock;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  long total = 0;  // changed only inside the sections
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        ExclusiveSection section(lock);
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        total = total + 1;
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(total, static_cast<long>(kThreads) * kRounds);
}

}  // namespace
}  // namespace kdms

// The lookup lock: shared sections run side by side, an exclusive section
// runs alone, and a writer is let in even while readers keep coming.
#include "platform/concurrent/read_mostly_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace kdms {
namespace {

// Long enough for any healthy machine; only a lock that never lets the
// thread in runs into it.
constexpr std::chrono::seconds kHang(30);

TEST(ReadMostlyLock, SharedSectionsRunSideBySide) {
  ReadMostlyLock lock;
  std::promise<void> firstInside, secondInside;
  std::thread first([&] {
    SharedSection section(lock);
    firstInside.set_value();
    // Leaves only once the other reader is inside as well.
    secondInside.get_future().wait();
  });
  ASSERT_EQ(firstInside.get_future().wait_for(kHang), std::future_status::ready);
  auto second = std::async(std::launch::async, [&] {
    SharedSection section(lock);
    secondInside.set_value();
  });
  EXPECT_EQ(second.wait_for(kHang), std::future_status::ready)
      << "a second reader waited for the first";
  if (second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    secondInside.set_value();
  first.join();
}

// A writer waits for the reader inside; a reader arriving while the writer
// waits stands aside until the writer is done.
TEST(ReadMostlyLock, AWriterWaitsForReadersInsideAndGoesBeforeReadersArrivingLater) {
  ReadMostlyLock lock;
  std::atomic<int> order{0};
  std::atomic<int> writerAt{0}, lateReaderAt{0};
  std::atomic<bool> writerStarted{false};

  ReadMostlyLock::Slot* early = &lock.lockShared();
  std::thread writer([&] {
    writerStarted = true;
    ExclusiveSection section(lock);
    writerAt = ++order;
  });
  while (!writerStarted) std::this_thread::yield();
  // Give the writer time to announce itself; if it has not yet, the late
  // reader simply comes first and the order check below is not reached.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(writerAt.load(), 0) << "the writer entered while a reader was inside";

  std::thread lateReader([&] {
    SharedSection section(lock);
    lateReaderAt = ++order;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lateReaderAt.load(), 0) << "a reader went past a waiting writer";
  lock.unlockShared(*early);
  writer.join();
  lateReader.join();
  EXPECT_EQ(writerAt.load(), 1);
  EXPECT_EQ(lateReaderAt.load(), 2);
}

// Readers on every processor check a pair the writer changes in two steps
// under its exclusive section: they never see it half changed, and the
// writer gets through all its sections while they keep reading.
TEST(ReadMostlyLock, ReadersNeverSeeAHalfChangeAndNeverStarveTheWriter) {
  ReadMostlyLock lock;
  long first = 0, second = 0;
  std::atomic<bool> writing{true};
  std::atomic<long> torn{0}, reads{0};
  std::atomic<unsigned> reading{0};
  const unsigned readers = std::max(4u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < readers; ++i)
    threads.emplace_back([&] {
      long seen = 0;
      while (writing) {
        {
          SharedSection section(lock);
          if (first != second) ++torn;
        }
        if (++seen == 1) ++reading;
      }
      reads += seen;
    });
  // The writer starts once every reader reads.
  while (reading < readers) std::this_thread::yield();
  const int kChanges = 20000;
  for (int change = 0; change < kChanges; ++change) {
    ExclusiveSection section(lock);
    ++first;
    ++second;
  }
  writing = false;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(first, kChanges);
  EXPECT_GE(reads.load(), static_cast<long>(readers));
}

}  // namespace
}  // namespace kdms

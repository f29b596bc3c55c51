// setDuring, which takes any action.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"

namespace fetchtest {

template <typename Action>
bool setDuring(const char* event, Action action) {
  kdms::ScopedHandle handle(CreateEventA(nullptr, TRUE, FALSE, event));
  ResetEvent(handle.get());
  std::atomic<bool> done{false};
  std::atomic<bool> seen{false};
  // A wait in progress at a set is satisfied even when a reset follows.
  std::thread waiter([&] {
    while (!done.load()) {
      if (WaitForSingleObject(handle.get(), 50) == WAIT_OBJECT_0) {
        seen.store(true);
        return;
      }
    }
  });
  action();
  // A set at the very end still meets a wait in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  done.store(true);
  waiter.join();
  return seen.load();
}

}  // namespace fetchtest

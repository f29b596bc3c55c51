/*
 * Makes unarmed waits on the system thread pool. Plain callbacks are adapted by untimed, so both
 * kinds share one creation path.
 */
#include "platform/concurrent/wait_thread_pool.h"

#include <new>
#include <utility>

#include "platform/concurrent/windows_wait.h"
#include "platform/handles/scoped_threadpool_wait.h"

namespace kconcurrent {

IWaitThreadPool::~IWaitThreadPool() = default;

WindowsWaitThreadPool& WindowsWaitThreadPool::instance() {
  static WindowsWaitThreadPool pool;
  return pool;
}

std::unique_ptr<IWait> WindowsWaitThreadPool::createWait(void* handle, WaitCallback callback) {
  return createTimedWait(handle, untimed(std::move(callback)));
}

std::unique_ptr<IWait> WindowsWaitThreadPool::createTimedWait(void* handle,
                                                              TimedWaitCallback callback) {
  // The pool gets only a raw pointer to the wrapper as context; the WindowsWait takes over the
  // shared reference.
  auto wrapper = std::make_shared<UserCallbackWrapper>(handle, std::move(callback));
  kdms::ScopedThreadpoolWait wait(
      CreateThreadpoolWait(&WindowsWait::poolCallback, wrapper.get(), nullptr));
  if (!wait) return nullptr;
  // A failed allocation gives null, just as a failed pool wait does.
  return std::unique_ptr<IWait>(new (std::nothrow) WindowsWait(std::move(wrapper), std::move(wait)));
}

}  // namespace kconcurrent

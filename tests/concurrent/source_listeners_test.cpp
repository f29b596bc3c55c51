// Listeners of cache-backed sources on pool threads: a source destroyed
// while its event fires never runs its callback afterwards, and the
// manager's destruction never waits on a callback that waits for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "service/domain_configs_mgr.h"
#include "sources/online_domain_config_base.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/test_cache_source.h"

namespace kdms {
namespace {

using testsupport::TestCacheSource;

std::string freshEventName(const char* label) {
  return testsupport::freshEventName("listeners", label);
}

// An owner that records which sources its callbacks name, and fails a call
// naming one that is not alive.
class RecordingOwner : public KConfigChainOwner {
 public:
  void add(const KDomainConfigBase* source) {
    std::lock_guard<std::mutex> lock(mutex_);
    alive_.insert(reinterpret_cast<uintptr_t>(source));
  }
  // Once `source` is deleted, by its address.
  void remove(uintptr_t source) {
    std::lock_guard<std::mutex> lock(mutex_);
    alive_.erase(source);
  }
  void refreshSourceFile(const KDomainConfigBase& source) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (alive_.count(reinterpret_cast<uintptr_t>(&source)) == 0) ++afterDestruction_;
      ++calls_;
    }
    // Widens the window in which the source is destroyed meanwhile.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void updateAccount() override {}
  void refreshAccountFiles() override {}
  void checkListenedFiles() override {}
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int afterDestruction() {
    std::lock_guard<std::mutex> lock(mutex_);
    return afterDestruction_;
  }

 private:
  std::mutex mutex_;
  std::set<uintptr_t> alive_;
  int calls_ = 0;
  int afterDestruction_ = 0;
};

TEST(SourceListeners, ASourceDestroyedWhileItsEventFiresNeverRunsItsCallbackAfterwards) {
  RecordingOwner owner;
  const std::string name = freshEventName("destroy");
  {
    concurrenttest::ContinuousSignal signal(name);
    ASSERT_TRUE(signal.started());
    for (int round = 0; round < 200; ++round) {
      auto* source = new TestCacheSource(&owner, name);
      owner.add(source);
      ASSERT_TRUE(source->init());
      ASSERT_EQ(source->listenedEvents(), std::vector<std::string>{name});
      std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 100));
      // The first source lives until a callback has run, so that the rounds
      // after it meet a pool that is up (a new pool may start its threads
      // only after several short rounds have ended).
      for (int waited = 0; round == 0 && owner.calls() == 0 && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const uintptr_t gone = reinterpret_cast<uintptr_t>(static_cast<KDomainConfigBase*>(source));
      delete source;
      owner.remove(gone);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(owner.calls(), 0) << "the event did fire";
  EXPECT_EQ(owner.afterDestruction(), 0);
}

TEST(SourceListeners, TheManagersDestructionFinishesWhileCallbacksWaitForItsMutex) {
  const std::string name = freshEventName("manager");
  concurrenttest::ContinuousSignal signal(name);
  ASSERT_TRUE(signal.started());
  for (int round = 0; round < 100; ++round) {
    auto* manager = new KDomainConfigsMgr();
    for (int i = 0; i < 3; ++i)
      manager->linkSource(new TestCacheSource(manager, name), KDomainConfigsMgr::SourceRole::kShared);
    std::this_thread::sleep_for(std::chrono::microseconds(round % 5 * 200));
    auto destroyed = std::async(std::launch::async, [manager] { delete manager; });
    if (destroyed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the manager's destruction waits for a callback that waits for it";
      std::abort();
    }
  }
}

}  // namespace
}  // namespace kdms

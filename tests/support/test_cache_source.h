// A cache-backed source listening to an event the test names, and fresh
// event names for it, for tests of listeners and their lifetime.
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "platform/win32/win32.h"
#include "sources/online_domain_config_base.h"

namespace testsupport {

class TestCacheSource : public kdms::KOnlineDomainConfigBase {
 public:
  TestCacheSource(kdms::KConfigChainOwner* owner, std::string eventName)
      : KOnlineDomainConfigBase(owner), eventName_(std::move(eventName)) {}
  ~TestCacheSource() override { stopListening(); }
  bool init() override {
    startListening();
    return true;
  }
  std::string className() const override { return "TestCacheSource"; }
  std::string changeEventName() const override { return eventName_; }

 private:
  std::string eventName_;
};

// A name no other test or process uses; `suite` and `label` say whose.
inline std::string freshEventName(const char* suite, const char* label) {
  static std::atomic<int> counter{0};
  return std::string("dsvc-") + suite + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         label + "-" + std::to_string(counter++);
}

}  // namespace testsupport

// A source's registrations of named events: what is not a registration
// leaves no listener, and a name listened to already keeps its first
// callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain_config_base.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"

namespace kdms {
namespace {

using concurrenttest::Counter;

class ListeningSource : public KDomainConfigBase {
 public:
  ListeningSource() : KDomainConfigBase(nullptr) {}
  bool init() override { return true; }
  std::string className() const override { return "ListeningSource"; }
  using KDomainConfigBase::listenEvent;
  using KDomainConfigBase::stopListening;
};

class ListenEvent : public concurrenttest::IsolatedObjects {};

TEST_F(ListenEvent, AnEmptyNameOrCallbackRegistersNothing) {
  const std::string name = concurrenttest::freshName("listen");
  ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  struct Case {
    const char* row;
    std::string name;
    ListenerCallback callback;
  };
  const Case cases[] = {
      {"empty name", "", [] {}},
      {"empty callback", name, ListenerCallback()},
      {"both empty", "", ListenerCallback()},
  };
  for (const Case& c : cases) {
    ListeningSource source;
    source.listenEvent(c.name, c.callback);
    EXPECT_EQ(source.listenedEvents(), std::vector<std::string>()) << c.row;
  }
}

// A second registration of a name keeps the first callback, also when the
// source stopped listening to it in between (an init run a second time):
// then it listens again.
TEST_F(ListenEvent, ASecondRegistrationOfANameKeepsTheFirstCallback) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "registered again after a stop" : "registered twice");
    const std::string name = concurrenttest::freshName("listen");
    ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
    ASSERT_TRUE(event);
    ListeningSource source;
    Counter first, second;
    source.listenEvent(name, [&first] { first.bump(); });
    if (stopped) {
      ASSERT_TRUE(SetEvent(event.get()));
      ASSERT_TRUE(first.waitFor(1)) << "the first callback never ran";
      source.stopListening(name);
    }
    source.listenEvent(name, [&second] { second.bump(); });
    EXPECT_EQ(source.listenedEvents(), std::vector<std::string>{name});
    ASSERT_TRUE(SetEvent(event.get()));
    EXPECT_TRUE(first.waitFor(stopped ? 2 : 1)) << "the first callback did not run";
    // Stopping waits for the firing under way: a second callback added to
    // the listener would have run in it.
    source.stopEveryListener();
    EXPECT_EQ(second.value(), 0) << "the second registration added its callback";
  }
}

}  // namespace
}  // namespace kdms

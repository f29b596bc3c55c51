// What a change callback does runs on a pool thread with the stack Windows
// gives it: re-reading documents nested close to the reader's limit must
// neither crash nor drop the document a source holds.
#include <gtest/gtest.h>

#include <string>

#include "platform/concurrent/wait_center.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/fake_source.h"

namespace {

// Feeds documents of growing nesting depth to a source from inside a wait callback and checks
// which host the source serves afterwards. The helpers build the text: nested(3) gives "[[[]]]",
// which documentWith puts in as the description beside one service. Each round sets the event,
// waits for the callback to count itself, then looks at the source from the test thread.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string documentWith(const std::string& description, const std::string& host) {
  return R"({"description":)" + description +
         R"(,"services":[{"name":"svc","host":")" + host + R"("}]})";
}

class PoolThreadRefresh : public concurrenttest::IsolatedObjects {};

TEST_F(PoolThreadRefresh, DeepDocumentsNeitherCrashNorDropTheLoadedOne) {
  struct Case {
    const char* label;
    std::string text;
    bool adopted;
    const char* hostAfter;
  };
  // The order matters: the first row loads within.test, and the rejected rows after it must leave
  // that host in place.
  const Case cases[] = {
      {"nested just within the reader's limit", documentWith(nested(990), "within.test"), true,
       "within.test"},
      {"nested just past the reader's limit", documentWith(nested(1010), "past.test"), false,
       "within.test"},
      {"nested far past the limit", documentWith(nested(100000), "far.test"), false,
       "within.test"},
      {"no document at all", "this is no document", false, "within.test"},
  };
  testsupport::FakeSource source;
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE,
                                        concurrenttest::freshName("refresh").c_str()));
  ASSERT_TRUE(event);
  kconcurrent::WaitCenter center;
  const Case* current = nullptr;
  bool adopted = false;
  concurrenttest::Counter calls;
  int owner = 0;
  ASSERT_TRUE(center.registerWait(&owner, event.get(), [&](void* handle, uint32_t) {
    // The event is manual-reset, so it is cleared first; left set, it would stay signalled into
    // the next round.
    ResetEvent(handle);
    adopted = source.parseConfigText(current->text);
    // Comes last, because the test thread reads the result as soon as the count arrives.
    calls.bump();
  }));
  int round = 0;
  for (const Case& c : cases) {
    current = &c;
    SetEvent(event.get());
    // The counter is never reset, so round n waits for a total of n calls.
    ASSERT_TRUE(calls.waitFor(++round)) << c.label;
    EXPECT_EQ(adopted, c.adopted) << c.label;
    EXPECT_EQ(source.getDomain("svc", "DEFAULT").servings.at("DEFAULT").host, c.hostAfter)
        << c.label;
  }
  // Ends the registration while the locals captured by reference still exist.
  center.unregisterWait(&owner, event.get());
}

}  // namespace

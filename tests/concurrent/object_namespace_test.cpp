// The session's namespace of named objects: "Local\" names the same object
// as the bare name, whichever process made it and whichever form it used.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/line_process.h"

namespace {

using concurrenttest::freshName;
using kdms::ScopedHandle;

class ObjectNamespace : public concurrenttest::IsolatedObjects {};

TEST_F(ObjectNamespace, TheLocalPrefixNamesTheSameObjectAsTheBareName) {
  ASSERT_FALSE(concurrenttest::kEventProbe.empty());
  struct Case {
    const char* label;
    const char* madeAs;    // prefix the other process creates it with
    const char* openedAs;  // prefix this one opens it with
  };
  const Case cases[] = {
      {"made local, opened bare", "Local\\", ""},
      {"made bare, opened local", "", "Local\\"},
  };
  for (const Case& c : cases) {
    const std::string name = freshName("local");
    testsupport::LineProcess holder(
        {concurrenttest::kEventProbe, "hold-event", c.madeAs + name, "set"});
    ASSERT_EQ(holder.readLine(), "ready") << c.label;
    ScopedHandle opened(OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE,
                                   (c.openedAs + name).c_str()));
    ASSERT_TRUE(opened) << c.label << ": " << GetLastError();
    EXPECT_EQ(WaitForSingleObject(opened.get(), 0), WAIT_OBJECT_0)
        << c.label << ": not the other process's event";
    ScopedHandle created(CreateEventA(nullptr, TRUE, FALSE, (c.openedAs + name).c_str()));
    ASSERT_TRUE(created) << c.label;
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << c.label;
    holder.closeInput();
    EXPECT_EQ(holder.wait(), 0) << c.label;
  }
}

}  // namespace

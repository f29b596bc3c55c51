// The real shared library, loaded into this process. Its program folder is
// the tests' folder, whose settings set a global account URL.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "domain_service.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "tests/e2e/loaded_library.h"

namespace e2e {
namespace {

using Exports = LoadedLibrary;
// All tests share this one instance, so whatever a refresh or update leaves in the library is
// still there for tests that run later in the same process.
Exports& library() { return loadedLibrary(); }

TEST(Exports, AnswersComeFromTheChainAsNewTexts) {
  Exports& lib = library();
  // Has to stop the test: without a handle the export pointers are of no use, and calling through
  // them would crash the program.
  ASSERT_NE(lib.handle, nullptr) << "cannot load the library, error " << GetLastError();
  // The URL keeps the port and path of the global setting, while the host below is the bare name.
  // text() also releases each answer.
  EXPECT_EQ(lib.text(lib.url("account")), "https://global.example.test:8443/acct");
  EXPECT_EQ(lib.text(lib.host("account")), "global.example.test");
  EXPECT_EQ(lib.text(lib.localUrl("account")), "https://global.example.test:8443/acct");
  EXPECT_EQ(lib.text(lib.localHost("drive")), "drive.dazidu.cn");
  EXPECT_EQ(lib.text(lib.url("no-such-service")), "(null)");
  EXPECT_EQ(lib.text(lib.url("")), "(null)");
}

TEST(Exports, NullArgumentsAreHarmless) {
  Exports& lib = library();
  ASSERT_NE(lib.handle, nullptr) << "cannot load the library, error " << GetLastError();
  // Compared directly and not through text(), which would turn a null answer into "(null)".
  EXPECT_EQ(lib.url(nullptr), nullptr);
  EXPECT_EQ(lib.host(nullptr), nullptr);
  EXPECT_EQ(lib.localUrl(nullptr), nullptr);
  EXPECT_EQ(lib.localHost(nullptr), nullptr);
  // These calls return nothing to check. That the process lives on and the lookup at the end still
  // gives the same answer is the test.
  lib.release(nullptr);
  lib.refresh(nullptr, nullptr);
  lib.refresh("C:/x.cfg", nullptr);
  lib.update();
  EXPECT_EQ(lib.text(lib.url("account")), "https://global.example.test:8443/acct");
}

TEST(Exports, ConcurrentCallersGetTheSameAnswers) {
  Exports& lib = library();
  ASSERT_NE(lib.handle, nullptr) << "cannot load the library, error " << GetLastError();
  std::vector<std::thread> threads;
  // One counter for each thread, sized before any thread starts, so the threads write to separate
  // elements and need no lock.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&lib, &wrong, t] {
      for (int i = 0; i < 2000; ++i) {
        // Odd rounds ask for drive, even ones for account, so both services are looked up while
        // other threads refresh.
        if (lib.text(lib.host(i % 2 ? "drive" : "account")) !=
            (i % 2 ? "drive.dazidu.cn" : "global.example.test"))
          ++wrong[t];
        // Runs at rounds 0, 100 and so on up to 1900: 20 refreshes a thread, 160 in all. The
        // document names no service, so no answer may change.
        if (i % 100 == 0) lib.refresh("C:/x.cfg", R"({"services": []})");
      }
    });
  }
  // The counters may be read only after every thread has been joined.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace e2e

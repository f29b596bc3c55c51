// The online cache file replaced, in the user's own application-data
// folder, by something that is no document before a host starts: the
// host's first lookup answers from the next source (the compiled-in
// document) at once, and the host lives. On Linux the host runs under a
// 1 GiB address-space limit, as a 32-bit desktop program lives.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/cache_host.h"
#include "tests/support/host.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#if !defined(_WIN32)
#include "tests/support/special_files.h"
#endif

namespace e2e {
namespace {

const char kBuiltInAccount[] = "https://account.dazidu.cn";

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory alone is larger than the limit.
constexpr bool kAddressLimit = false;
#else
constexpr bool kAddressLimit = true;
#endif

// A fresh host's answer for `name`: its one line, or what went wrong.
std::string lookUp(const CacheHost& host, const std::string& name) {
  const std::string domainctl = host.folderFile(testsupport::exe("domainctl"));
#if defined(_WIN32)
  const testsupport::ProcessResult result = testsupport::runProcess({domainctl, "url", name});
#else
  // A generous deadline, so that a host that hangs fails the row.
  const std::string limit = kAddressLimit ? "ulimit -v 1048576 && " : "";
  const testsupport::ProcessResult result = testsupport::runProcess(
      {"/bin/sh", "-c", limit + "exec timeout 60 \"$0\" \"$@\"", domainctl, "url", name});
#endif
  if (result.exitCode != 0)
    return "(exit " + std::to_string(result.exitCode) + ": " + result.err + ")";
  return result.out.substr(0, result.out.find('\n'));
}

// Appends to the file until stopped or 64 MiB are written.
class GrowingFile {
 public:
  explicit GrowingFile(const std::string& path)
      : out_(path, std::ios::binary | std::ios::app), writer_([this] { grow(); }) {}
  ~GrowingFile() {
    stop_ = true;
    writer_.join();
  }
  bool started() const { return static_cast<bool>(out_); }

 private:
  void grow() {
    const std::string chunk(1 << 20, 'x');
    for (int written = 0; written < 64 && !stop_.load(); ++written) {
      out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      out_.flush();
    }
  }
  std::ofstream out_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

TEST(HostileCacheFile, TheFirstLookupAnswersFromTheNextSourceAndTheHostLives) {
  CacheHost host;
  const std::string cache =
      testsupport::systemPath(host.publish("online", host.document("a.json", {{"account", "online.test"}})));
  ASSERT_FALSE(cache.empty());
  ASSERT_EQ(lookUp(host, "account"), "https://online.test") << "the online source answers first";

  struct Row {
    const char* what;
    // Lays the hostile file out at `path` and runs the lookup meanwhile.
    std::function<std::string(const std::string& path)> lookUpWith;
  };
  const auto lookUpAccount = [&host] { return lookUp(host, "account"); };
  const Row rows[] = {
      {"a sparse file of 2 GiB",
       [&](const std::string& path) {
         testsupport::writeFile(path, "");
         std::filesystem::resize_file(std::filesystem::u8path(path), 2ull << 30);
         return lookUpAccount();
       }},
      {"a file growing while it is read",
       [&](const std::string& path) {
         GrowingFile growing(path);
         if (!growing.started()) return std::string("(no growing file)");
         return lookUpAccount();
       }},
#if !defined(_WIN32)
      {"a FIFO",
       [&](const std::string& path) {
         testsupport::Fifo fifo(path, false);
         return fifo.made() ? lookUpAccount() : std::string("(no FIFO)");
       }},
      {"a FIFO a writer holds open without writing",
       [&](const std::string& path) {
         testsupport::Fifo fifo(path, true);
         return fifo.made() ? lookUpAccount() : std::string("(no FIFO)");
       }},
      {"a link to an endless device",
       [&](const std::string& path) {
         std::filesystem::create_symlink("/dev/zero", path);
         return lookUpAccount();
       }},
#endif
  };
  for (const Row& row : rows) {
    std::filesystem::remove(std::filesystem::u8path(cache));
    EXPECT_EQ(row.lookUpWith(cache), kBuiltInAccount) << row.what;
  }
}

}  // namespace
}  // namespace e2e

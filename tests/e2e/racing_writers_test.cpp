// Writers of one cache file, as real processes beside eight listening
// programs: racing writers take turns, so the file and its digest end as
// one writer's, and a writer killed at any step of its publish leaves
// nothing that the next writer (or `domainctl repair`) does not put right.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/e2e/cache_host.h"
#include "tests/support/host.h"
#include "tests/support/line_process.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

const char kOnlineEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";
// Racing writers face eight listeners, killed ones four (seven rows).
constexpr int kRacingListeners = 8;
constexpr int kKilledListeners = 4;
// Bounds how long a listener may take to follow, from one side only.
constexpr int kFollowMs = 20000;

using Listeners = std::vector<std::unique_ptr<testsupport::LineProcess>>;

std::string hostOf(const std::string& tag) { return tag + ".writer.test"; }

int msUntil(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class Writers {
 public:
  explicit Writers(int listeners) {
    initial_ = host_.publish("online", document("initial"));
    for (int i = 0; i < listeners; ++i) {
      listeners_.push_back(host_.watch({"account"}, 1000));
      answers_.push_back(listeners_.back()->readLine());
      EXPECT_EQ(answers_.back(), "account https://" + hostOf("initial"));
    }
  }

  CacheHost& host() { return host_; }
  const std::string& cachePath() const { return initial_; }

  std::string document(const std::string& tag) {
    return host_.document(tag + ".json", {{"account", hostOf(tag)}});
  }
  std::string encrypted(const std::string& tag) {
    const std::string file = host_.folderFile(tag + ".enc");
    testsupport::writeFile(file, host_.encrypt(document(tag)));
    return file;
  }

  // `domainctl publish online` of the document `tag`, running.
  std::unique_ptr<testsupport::LineProcess> publisher(const std::string& tag) {
    return std::make_unique<testsupport::LineProcess>(std::vector<std::string>{
        host_.folderFile(testsupport::exe("domainctl")), "publish", "online", document(tag)});
  }
  // The probe publishing `tag` that stops at `step` until told to go on.
  std::unique_ptr<testsupport::LineProcess> heldWriter(const std::string& tag,
                                                       const std::string& step) {
    auto writer = std::make_unique<testsupport::LineProcess>(std::vector<std::string>{
        DSVC_PUBLISH_HOST_PROBE, initial_, encrypted(tag), kOnlineEvent, step});
    EXPECT_EQ(writer->readLine(), "at " + step);
    return writer;
  }

  // The writers' files beside the cache file.
  std::vector<std::string> leftBehind() const {
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::u8path(systemPath(host_.domainFolder())), error)) {
      const std::string name = entry.path().filename().u8string();
      if (name.find(".cfg.") != std::string::npos) left.push_back(name);
    }
    return left;
  }

  // The file on disk passes the library's own check against the stored
  // digest, a new program answers `tag` from it, and so does every
  // listener.
  void expectAllOn(const std::string& tag, const std::string& row) {
    const testsupport::ProcessResult check =
        host_.domainctl({"check", systemPath(initial_), "--source", "online"});
    EXPECT_EQ(check.exitCode, 0) << row << ": the file and its digest disagree\n" << check.out;
    const testsupport::ProcessResult fresh = host_.domainctl({"url", "account"});
    EXPECT_EQ(fresh.out, "https://" + hostOf(tag) + "\n") << row << ": the file on disk";
    const std::string wanted = "account https://" + hostOf(tag);
    // One bound for all listeners: they follow at once, so that a fault
    // costs one wait, not one per listener.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFollowMs);
    for (size_t i = 0; i < listeners_.size(); ++i) {
      std::string line;
      while (answers_[i] != wanted && listeners_[i]->readLine(&line, msUntil(until))) answers_[i] = line;
      EXPECT_EQ(answers_[i], wanted) << row << ": listener " << i << " answers what is not on disk";
    }
  }

 private:
  CacheHost host_;
  std::string initial_;
  Listeners listeners_;
  std::vector<std::string> answers_;  // each listener's last line
};

TEST(RacingWriters, TakeTurnsSoTheFileAndItsDigestAreOneWritersAndEveryoneFollows) {
  struct Case {
    int writers;       // the held one included
    const char* held;  // where the first writer is held while the others start
  } cases[] = {
      {2, "digest-stored"},
      {4, "written"},
      {8, "replaced"},
      {3, "half-written"},
  };
  for (const Case& c : cases) {
    const std::string row = std::to_string(c.writers) + " writers, one held " + c.held;
    Writers writers(kRacingListeners);
    auto held = writers.heldWriter("held", c.held);
    std::vector<std::unique_ptr<testsupport::LineProcess>> racing;
    for (int i = 1; i < c.writers; ++i) racing.push_back(writers.publisher("w" + std::to_string(i)));
    // Time for the others to reach their turn (or, were there no turns,
    // to be done).
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    for (auto& writer : racing) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          settled - std::chrono::steady_clock::now());
      int code = 0;
      if (left.count() > 0) writer->wait(static_cast<int>(left.count()), &code);
    }
    held->closeInput();
    EXPECT_EQ(held->readLine(), "published") << row;
    EXPECT_EQ(held->wait(), 0) << row;
    for (auto& writer : racing) EXPECT_EQ(writer->wait(), 0) << row;

    // Whoever came last, the digest is that file's.
    const testsupport::ProcessResult decrypted =
        writers.host().domainctl({"decrypt", systemPath(writers.cachePath())});
    ASSERT_EQ(decrypted.exitCode, 0) << row << decrypted.err;
    std::string last;
    for (int i = 0; i < c.writers; ++i) {
      const std::string tag = i == 0 ? std::string("held") : "w" + std::to_string(i);
      if (decrypted.out.find(hostOf(tag)) != std::string::npos) last = tag;
    }
    ASSERT_FALSE(last.empty()) << row << ": the file is no writer's";
    writers.expectAllOn(last, row);
    EXPECT_TRUE(writers.leftBehind().empty()) << row;
    // A fault fails the rows after it alike, each after its own waits.
    if (HasFailure()) break;
  }
}

TEST(KilledWriters, LeaveNothingThatRepairAndTheNextPublishDoNotPutRight) {
  struct Case {
    const char* step;  // where the writer is killed
    bool itsFile;      // the repair completes its publish
  } cases[] = {
      {"locked", false},        {"repaired", false},    {"half-written", false},
      {"written", false},       {"digest-stored", true}, {"replaced", true},
      {"signalled", true},
  };
  for (const Case& c : cases) {
    const std::string row = std::string("killed at ") + c.step;
    Writers writers(kKilledListeners);
    auto killed = writers.heldWriter("killed", c.step);
    killed->kill();

    const testsupport::ProcessResult repaired = writers.host().domainctl({"repair", "online"});
    EXPECT_EQ(repaired.exitCode, 0) << row << repaired.out << repaired.err;
    EXPECT_TRUE(writers.leftBehind().empty()) << row << ": " << repaired.out;
    writers.expectAllOn(c.itsFile ? "killed" : "initial", row + ", repaired");

    // A second writer killed the same way, then a publish without repair.
    auto second = writers.heldWriter("second", c.step);
    second->kill();
    auto next = writers.publisher("next");
    EXPECT_EQ(next->wait(), 0) << row;
    writers.expectAllOn("next", row + ", published after");
    EXPECT_TRUE(writers.leftBehind().empty()) << row;
    // A fault fails the rows after it alike, each after its own waits.
    if (HasFailure()) break;
  }
}

// A writer killed while its file is half-written, and then the cache file
// deleted or edited from outside, so that file and digest disagree: the
// half-written file is not the stored digest's, so repair removes it and
// leaves the cache file as the outside left it (gone, digest removed; or
// edited, told as not matching).
TEST(KilledWriters, AHalfWrittenFileIsNeverMovedInEvenWhenTheCacheFileIsGone) {
  struct Case {
    const char* outside;  // what is done to the cache file after the kill
    bool deleted;
  } cases[] = {
      {"deleted", true},
      {"edited", false},
  };
  const std::string edited = "edited from outside, not a document";
  for (const Case& c : cases) {
    const std::string row = std::string("killed half-written, cache file ") + c.outside;
    Writers writers(kKilledListeners);
    auto killed = writers.heldWriter("killed", "half-written");
    killed->kill();
    const std::string cacheFile = systemPath(writers.cachePath());
    std::error_code error;
    if (c.deleted)
      ASSERT_TRUE(std::filesystem::remove(std::filesystem::u8path(cacheFile), error)) << row;
    else
      testsupport::writeFile(cacheFile, edited);

    const testsupport::ProcessResult repaired = writers.host().domainctl({"repair", "online"});
    EXPECT_EQ(repaired.out.find("completed"), std::string::npos) << row << ": " << repaired.out;
    EXPECT_NE(repaired.out.find("1 file(s) of killed writers removed"), std::string::npos)
        << row << ": " << repaired.out;
    EXPECT_TRUE(writers.leftBehind().empty()) << row << ": " << repaired.out;
    if (c.deleted) {
      EXPECT_EQ(repaired.exitCode, 0) << row << repaired.err;
      EXPECT_NE(repaired.out.find("no cache file"), std::string::npos) << row << repaired.out;
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(cacheFile), error))
          << row << ": the half-written file was moved in";
    } else {
      EXPECT_EQ(repaired.exitCode, 1) << row << repaired.out;
      EXPECT_NE(repaired.err.find("does not match its stored digest"), std::string::npos)
          << row << repaired.err;
      EXPECT_EQ(testsupport::readFile(cacheFile), edited) << row << ": the file was replaced";
    }

    // A publish after it mends either.
    auto next = writers.publisher("next");
    EXPECT_EQ(next->wait(), 0) << row;
    writers.expectAllOn("next", row + ", published after");
    if (HasFailure()) break;
  }
}

// A writer killed in its turn while the next one already waits for the
// lock (here the test holds it open for that one): the lock is abandoned,
// not gone, and the next writer takes its turn and publishes.
TEST(KilledWriters, AWriterKilledInItsTurnLeavesTheLockToTheNext) {
  Writers writers(kKilledListeners);
  const std::string path = writers.cachePath();
  const std::string lockName =
      "_#_NUV_DOMAIN_CONFIG_CACHE_WRITER_" + path.substr(path.find_last_of('\\') + 1) + "_#_";
  kdms::ScopedHandle lock(CreateMutexA(nullptr, FALSE, lockName.c_str()));
  ASSERT_TRUE(lock);
  auto killed = writers.heldWriter("killed", "locked");
  killed->kill();
  auto next = writers.publisher("next");
  EXPECT_EQ(next->wait(), 0);
  writers.expectAllOn("next", "published after a writer killed holding the lock");
  EXPECT_TRUE(writers.leftBehind().empty());
}

}  // namespace
}  // namespace e2e

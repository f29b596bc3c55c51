// The cache-backed sources under load and faults, with the suite's writers
// as real second processes: a publisher replacing the online document
// while eight threads look up, a writer killed after truncating a cache
// file, a cache file signalled while half written, and hosts exiting with
// every listener armed while the events are signalled.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/e2e/cache_host.h"
#include "tests/stress/proof_folder.h"
#include "tests/support/host.h"
#include "tests/support/line_process.h"

namespace stress {
namespace {

// The two tests that damage the cache file by hand signal this event through domainctl afterwards,
// since no publish follows the damage to announce it.
const char kOnlineEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";
// Three names in one string with single blanks between them, sent as the words of one signal-start
// command. The blank that ends the first literal keeps the second and third names apart once the
// literals are joined.
const char kAllEvents[] =
    "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_ _#_NUV_DOMAIN_CONFIG_ACCOUNT_CACHE_CHANGED_#_ "
    "_#_NUV_ACCOUNT_DOMAIN_CONFIG_#_";

std::string roundUrl(int round, int service = 0) {
  return "https://r" + std::to_string(round) + ".test/svc-" + std::to_string(service);
}

// The cache folder with the proof host beside the library.
struct CacheProof {
  // Each test declares its CacheProof before its hosts, so the host handles are destroyed before
  // this folder is.
  e2e::CacheHost cache;

  CacheProof() {
    testsupport::copyFile(DSVC_PROOF_HOST, cache.folderFile(testsupport::exe("proof_host")));
  }

  // Plain JSON, one file per round; publish and encrypt take its path and make the cache form from
  // it.
  std::string roundFile(int round, int services) {
    const std::string file = cache.folderFile("round-" + std::to_string(round) + ".json");
    testsupport::writeFile(file, roundDocument(round, services));
    return file;
  }

  // A failed start is recorded with EXPECT, because ASSERT cannot be used in a function that
  // returns a value. The process is handed back even then, and the caller's first ASSERT on an
  // answer has to stop the test.
  std::unique_ptr<testsupport::LineProcess> host() {
    auto process = std::make_unique<testsupport::LineProcess>(
        std::vector<std::string>{cache.folderFile(testsupport::exe("proof_host"))});
    std::string line;
    EXPECT_TRUE(process->readLine(&line, 60000) && line == "ready") << line;
    return process;
  }
};

// Asks until the answer is `expected` or 20 s have passed; the last answer.
std::string awaitAnswer(testsupport::LineProcess& host, const std::string& command,
                        const std::string& expected) {
  std::string answer;
  // Only the sleeps are counted, 1000 of 20 ms each, so the time the asks take comes on top. After
  // the last try the unequal answer is returned, and callers compare it again so that a failure
  // shows it.
  for (int waited = 0; waited < 20000; waited += 20) {
    answer = ask(host, command);
    if (answer == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return answer;
}

TEST(CacheProof, EightThreadsLookingUpWhileASecondProcessPublishesSeeOnlyWholeDocuments) {
  const int kRounds = 40;
  const int kServices = 4;
  CacheProof proof;
  // Round 0 is in place before the host starts, so the first lookup can be checked without
  // waiting.
  ASSERT_FALSE(proof.cache.publish("online", proof.roundFile(0, kServices)).empty());
  auto host = proof.host();
  ASSERT_EQ(ask(*host, "url svc-0"), roundUrl(0));
  // The answer is awaited before round 1 is published, so the 40 replacements come after the
  // lookups were asked for.
  ASSERT_EQ(ask(*host, "watch-start " + std::to_string(kServices) + " " + std::to_string(kRounds)),
            "watching");
  for (int r = 1; r <= kRounds; ++r)
    ASSERT_FALSE(proof.cache.publish("online", proof.roundFile(r, kServices)).empty())
        << "round " << r;
  const std::string line = ask(*host, "watch-stop " + std::to_string(kRounds) + " 20000");
  std::istringstream words(line);
  std::string word, last;
  // A line that ends early leaves the missing counts at -1, so the checks for zero fail instead of
  // passing on numbers that never came.
  long answers = -1, wrong = -1, stale = -1;
  words >> word >> answers >> word >> wrong >> word >> stale >> word >> last;
  // Without a single answer, zero wrong and zero stale would prove nothing.
  EXPECT_GT(answers, 0) << line;
  EXPECT_EQ(wrong, 0) << line;
  EXPECT_EQ(stale, 0) << line;
  EXPECT_EQ(last, roundUrl(kRounds)) << "the last answer is the last published; " << line;
  std::printf("publish stress: %d documents published, %ld answers checked\n", kRounds, answers);
}

TEST(CacheProof, AWriterKilledBetweenTruncateAndWriteOfTheCacheFileLeavesTheDocument) {
  CacheProof proof;
  const std::string cachePath = proof.cache.publish("online", proof.roundFile(1, 1));
  ASSERT_FALSE(cachePath.empty());
  auto reader = proof.host();
  // The reader must have loaded round 1 before the file is damaged, as the test is about what it
  // keeps.
  ASSERT_EQ(ask(*reader, "url svc-0"), roundUrl(1));

  auto writer = proof.host();
  // Waiting for "truncated" puts the kill after the truncation, and no write has been asked for by
  // then.
  ASSERT_EQ(ask(*writer, "truncate " + e2e::systemPath(cachePath)), "truncated");
  writer->kill();
  int code = 0;
  ASSERT_TRUE(writer->wait(30000, &code));
  // Makes sure the fault is really there; with the old text still in the file, the check on the
  // reader would pass for the wrong reason.
  ASSERT_EQ(testsupport::readFile(e2e::systemPath(cachePath)), "");
  EXPECT_EQ(proof.cache.domainctl({"event", "signal", kOnlineEvent}).exitCode, 0);
  // A refused file gives no sign to wait for. Asked at once, the reader could answer round 1
  // merely because it had not reloaded yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ask(*reader, "url svc-0"), roundUrl(1)) << "an empty cache file is no document";

  ASSERT_FALSE(proof.cache.publish("online", proof.roundFile(2, 1)).empty());
  EXPECT_EQ(awaitAnswer(*reader, "url svc-0", roundUrl(2)), roundUrl(2)) << "the next good file";
}

TEST(CacheProof, ACacheFileSignalledWhileHalfWrittenIsNotAdoptedButWhenWhole) {
  CacheProof proof;
  const std::string cachePath = proof.cache.publish("online", proof.roundFile(1, 1));
  ASSERT_FALSE(cachePath.empty());
  auto reader = proof.host();
  ASSERT_EQ(ask(*reader, "url svc-0"), roundUrl(1));

  // The writer stores the digest of the whole new file first, as the
  // suite's writer does, then writes it in two halves.
  const std::string next = proof.cache.encrypt(proof.roundFile(2, 1));
  // The encrypted text is kept in a file because both domainctl digest and the writer's "write"
  // command take a path.
  const std::string nextFile = proof.cache.folderFile("next.enc");
  testsupport::writeFile(nextFile, next);
  const testsupport::ProcessResult digest = proof.cache.domainctl({"digest", nextFile});
  ASSERT_EQ(digest.exitCode, 0) << digest.err;
  // The value is named after the cache file alone: a path ending in "\domain_x.cfg" gives
  // "CfgSign\domain_x.cfg". Only the first line of domainctl's output is stored as the digest.
  proof.cache.setManagerValue(
      "CfgSign\\" + cachePath.substr(cachePath.find_last_of('\\') + 1),
      digest.out.substr(0, digest.out.find('\n')));
  auto writer = proof.host();
  // The last word is the number of bytes to write: of 1001 bytes the first 500. The stored digest
  // was taken over all of them.
  ASSERT_EQ(ask(*writer, "write " + e2e::systemPath(cachePath) + " " + nextFile + " " +
                             std::to_string(next.size() / 2)),
            "written");
  EXPECT_EQ(proof.cache.domainctl({"event", "signal", kOnlineEvent}).exitCode, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ask(*reader, "url svc-0"), roundUrl(1)) << "half a file is no document";

  // Same writer, same source file and same stored digest as before; only the length differs, so
  // the two results can be laid to the missing half.
  ASSERT_EQ(ask(*writer, "write " + e2e::systemPath(cachePath) + " " + nextFile + " " +
                             std::to_string(next.size())),
            "written");
  EXPECT_EQ(proof.cache.domainctl({"event", "signal", kOnlineEvent}).exitCode, 0);
  EXPECT_EQ(awaitAnswer(*reader, "url svc-0", roundUrl(2)), roundUrl(2)) << "the whole file";
}

TEST(CacheProof, AHundredHostsWithEveryListenerArmedExitWhileTheEventsAreSignalled) {
  CacheProof proof;
  ASSERT_FALSE(proof.cache.publish("online", proof.roundFile(1, 1)).empty());
  // Done before any host starts, so that the account sources have a user and listen as well.
  const testsupport::ProcessResult signIn =
      proof.cache.domainctl({"account", "sign-in", "1001", "--coa", "7", "--company", "9"});
  ASSERT_EQ(signIn.exitCode, 0) << signIn.err;
  auto peer = proof.host();
  // The peer signals from here until signal-stop, through the start and the exit of all the hosts
  // in the loop.
  ASSERT_EQ(ask(*peer, std::string("signal-start ") + kAllEvents), "started");
  int exited = 0;
  for (int round = 0; round < 100; ++round) {
    auto host = proof.host();
    // The chain is built and the cache loaded: every listener is armed.
    ASSERT_EQ(awaitAnswer(*host, "url svc-0", roundUrl(1)), roundUrl(1)) << "round " << round;
    ASSERT_TRUE(host->writeLine("exit"));
    // Neither 0 nor a code the test expects, so a value that was never filled in cannot pass for a
    // normal exit.
    int code = -2;
    ASSERT_TRUE(host->wait(60000, &code)) << "round " << round << ": the host did not end";
    ASSERT_EQ(code, 0) << "round " << round << ": the host did not exit normally";
    ++exited;
  }
  const std::string signalled = ask(*peer, "signal-stop");
  // If the peer had signalled nothing, the clean exits would say nothing about exiting under
  // signals.
  EXPECT_NE(signalled, "signalled 0");
  std::printf("exit safety, listeners armed: %d exits, %s\n", exited, signalled.c_str());
}

}  // namespace
}  // namespace stress

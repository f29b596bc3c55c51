// Every running program follows every change. Several hosts of the library
// run from one program folder at once, each listening to the cache events
// as a program of the suite does; a writer process publishes rounds of
// quick changes to the online and account sources, signing users in, with
// small documents and with documents the size of the compiled-in one (so
// that the next signal comes while the programs still reload the last);
// after each round every program must answer from the round's last
// documents. A program that lost a change stays on an older document until
// some later publish, so a generous deadline tells a lost change from a
// slow one without timing anything.
//
// Rows marked "signals lost" run the programs with the POSIX layer losing
// signals as Windows and Wine do (platform/win32/posix/internal/
// lost_signals.h): what follows a lost signal up must still bring every
// program every round's last documents. Under Wine, which loses signals
// of its own, the rows of a shape of their own run as they stand.
//
// Then the writers that fail: one killed halfway through writing the cache
// file, one that dies between replacing the file and signalling, one killed
// after storing the new digest but before replacing the file, and a file
// rewritten in place while the programs reload it under a storm of
// signals. No program crashes, none loses what it loaded, and each follows
// the last complete publish once the next signal comes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/cache_host.h"
#include "tests/stress/follow_suite.h"
#include "tests/stress/proof_folder.h"
#include "tests/support/cpu_affinity.h"
#include "tests/support/environment_override.h"
#include "tests/support/host.h"
#include "tests/support/line_process.h"
#include "tests/support/temp_dir.h"

namespace stress {
namespace {

// Under Wine every process and every publish costs many times what it
// does on Linux, and under the sanitizers every host runs several times
// slower: the same shapes, with fewer rounds.
int roundsFor(int onLinux, int underWine) {
#ifdef _WIN32
  (void)onLinux;
  return underWine;
#elif defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  (void)underWine;
  return onLinux / 2;
#else
  (void)underWine;
  return onLinux;
#endif
}

// How a round's changes are made.
enum class Writer {
  kProcesses,  // one domainctl per change, 20 ms apart
  kBatch,      // one `domainctl batch` for the round: the sets within milliseconds
  kBurst,      // prepared files, the sets 0, 5, 10 ... ms apart in successive rounds
};

struct Scenario {
  const char* row;
  int programs;
  bool watch;  // `domainctl watch` programs, else proof hosts
  Sources sources;
  bool large;          // documents the size of the compiled-in one
  Writer writer;
  bool oneCpu;         // every process of the scenario on one CPU
  int stormPerSecond;  // a peer sets every event this often meanwhile; 0: none
  bool lose = false;   // the programs lose signals on purpose (on Linux)
};

TEST(FollowEveryChange, EveryProgramAnswersFromEachRoundsLastDocuments) {
  const Scenario scenarios[] = {
      {"six watches, online, small documents, 20 ms apart", 6, true, Sources::kOnline, false,
       Writer::kProcesses, false, 0},
      {"six programs, online, small documents, one batch", 6, false, Sources::kOnline, false,
       Writer::kBatch, false, 0},
      {"twelve watches, online, built-in-sized, one batch", 12, true, Sources::kOnline, true,
       Writer::kBatch, false, 0},
      {"twelve programs, online, built-in-sized, sets 0 ms and more apart", 12, false,
       Sources::kOnline, true, Writer::kBurst, false, 0},
      {"twelve programs, online, built-in-sized, one CPU", 12, false, Sources::kOnline, true,
       Writer::kBurst, true, 0},
      {"six programs, accounts with sign-in, small documents, one batch", 6, false,
       Sources::kAccounts, false, Writer::kBatch, false, 0},
      {"twelve watches, accounts with sign-in, built-in-sized", 12, true, Sources::kAccounts,
       true, Writer::kBurst, false, 0},
      {"twelve programs, every source, built-in-sized, one CPU, one batch", 12, false,
       Sources::kEvery, true, Writer::kBatch, true, 0},
      {"six programs, every source, 1000 signals a second meanwhile", 6, false, Sources::kEvery,
       true, Writer::kBurst, false, 1000},
      {"twelve programs, online, built-in-sized, sets 0 ms and more apart, signals lost", 12,
       false, Sources::kOnline, true, Writer::kBurst, false, 0, true},
      {"six watches, online, small documents, 20 ms apart, signals lost", 6, true,
       Sources::kOnline, false, Writer::kProcesses, false, 0, true},
      {"twelve watches, accounts with sign-in, built-in-sized, signals lost", 12, true,
       Sources::kAccounts, true, Writer::kBurst, false, 0, true},
      {"twelve programs, sign-in after online, small documents, one batch, signals lost", 12,
       false, Sources::kSignInAfterOnline, false, Writer::kBatch, false, 0, true},
      {"six programs, sign-in after online, built-in-sized, one CPU, signals lost", 6, false,
       Sources::kSignInAfterOnline, true, Writer::kBatch, true, 0, true},
  };
  long totalProgramRounds = 0, totalStale = 0;
  int followedUpWithSignalsLost = 0;
  // Where the processes of the rows that lose signals mark each one lost.
  testsupport::TempDir marks;
  ASSERT_TRUE(marks.failure().empty()) << marks.failure();
  const std::string lostMarks = marks.file("lost-signals");
  for (const Scenario& s : scenarios) {
#ifdef _WIN32
    // Wine loses signals of its own: a row that only adds lost signals to
    // a shape above would repeat that shape there.
    if (s.lose && s.sources != Sources::kSignInAfterOnline) continue;
#endif
    SCOPED_TRACE(s.row);
    const auto begin = std::chrono::steady_clock::now();
    std::unique_ptr<testsupport::OneCpu> oneCpu;
    if (s.oneCpu) {
      oneCpu = std::make_unique<testsupport::OneCpu>();
      ASSERT_TRUE(oneCpu->pinned()) << "cannot keep the processes on one CPU";
    }
    // Every process of the row inherits it; the writers set events only.
    std::unique_ptr<testsupport::EnvironmentOverride> lose, marked;
    if (s.lose) {
      lose = std::make_unique<testsupport::EnvironmentOverride>("DOMAINSVC_LOSE_SIGNALS", "1");
      marked = std::make_unique<testsupport::EnvironmentOverride>("DOMAINSVC_LOST_SIGNALS_FILE",
                                                                  lostMarks);
    }
    FollowSuite suite;
    const std::vector<Change> changes = roundChanges(s.sources);
    // Round 0 is in place before the programs start.
    ASSERT_EQ(suite.runWriter(suite.script(changes, 0, s.large)), 0);
    suite.startHosts(s.programs, s.watch);
    ASSERT_TRUE(suite.awaitAll(lastAnswers(changes, 0), nullptr, nullptr).empty())
        << "the programs do not start with the published documents";
    if (s.oneCpu) {
      ASSERT_EQ(testsupport::usableCpus(), 1);
      for (testsupport::LineProcess* host : suite.proofHosts()) ASSERT_EQ(ask(*host, "cpus"), "1");
    }
    std::unique_ptr<testsupport::LineProcess> peer;
    if (s.stormPerSecond > 0) {
      peer = suite.startHost();
      ASSERT_EQ(ask(*peer, "signal-start --per-second " + std::to_string(s.stormPerSecond) + " " +
                               signalAll()),
                "started");
    }

    long slowest = 0;
    int late = 0, followedUp = 0;
    const long writerBefore = suite.writerMs();
    std::vector<std::string> stale;
    // The gaps of the bursts sweep the time a program takes to reload.
    const int rounds = s.writer == Writer::kBurst ? roundsFor(12, 6) : roundsFor(8, 3);
    for (int round = 1; round <= rounds; ++round) {
      switch (s.writer) {
        case Writer::kProcesses:
          for (const Change& change : changes) {
            ASSERT_EQ(suite.runWriter(suite.line(change, round, s.large)), 0) << "round " << round;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          break;
        case Writer::kBatch:
          ASSERT_EQ(suite.runWriter(suite.script(changes, round, s.large)), 0) << "round " << round;
          break;
        case Writer::kBurst:
          ASSERT_EQ(suite.runBurst(changes, round, s.large, (round - 1) * 5), 0)
              << "round " << round;
          break;
      }
      for (const auto& program :
           suite.awaitAll(lastAnswers(changes, round), &slowest, &late, &followedUp))
        stale.push_back("round " + std::to_string(round) + ", program " +
                        std::to_string(program.first) + ": " + program.second);
    }
    if (peer) {
      const std::string signalled = ask(*peer, "signal-stop");
      EXPECT_NE(signalled, "signalled 0") << "the peer signalled nothing";
    }
    const long programRounds = static_cast<long>(s.programs) * rounds;
    std::printf("follow: %s: %d programs x %d rounds x %zu changes, %zu of %ld program-rounds "
                "stale, slowest follow %ld ms, %d over %d ms, %d at a follow-up; writers %ld ms "
                "a round\n",
                s.row, s.programs, rounds, changes.size(), stale.size(), programRounds, slowest,
                late, kExpectedMs, followedUp, (suite.writerMs() - writerBefore) / rounds);
    if (s.lose) followedUpWithSignalsLost += followedUp;
    std::string shown;
    for (size_t i = 0; i < stale.size() && i < 8; ++i) shown += "\n  " + stale[i];
    EXPECT_TRUE(stale.empty()) << stale.size() << " of " << programRounds
                               << " program-rounds did not follow within " << kDeadlineMs
                               << " ms:" << shown;
    totalProgramRounds += programRounds;
    totalStale += static_cast<long>(stale.size());
    suite.exitAll(s.row);
    std::printf("follow: %s: %lld ms in all\n", s.row,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - begin)
                                           .count()));
  }
  std::printf("follow: %ld program-rounds, %ld stale\n", totalProgramRounds, totalStale);
#ifndef _WIN32
  // Proof that the rows really lost signals: the layer marks each set that
  // a wait missed. Whether a program then needed a follow-up depends on
  // the timing of the run (a later set of the round may cover the loss),
  // so that count is shown, not asked for.
  std::error_code error;
  const auto lost = std::filesystem::file_size(std::filesystem::u8path(lostMarks), error);
  std::printf("follow: the rows with signals lost lost %llu sets; %d program-rounds followed at a "
              "follow-up\n",
              error ? 0ull : static_cast<unsigned long long>(lost), followedUpWithSignalsLost);
  EXPECT_FALSE(error) << "the rows with signals lost lost no signal: " << error.message();
  EXPECT_GT(error ? 0 : lost, 0u) << "the rows with signals lost lost no signal";
#endif
}

// What a writer leaves behind when it fails, made by the test itself so
// that it can stop at exactly that step.
enum class Fault {
  kKilledHalfwayThroughTheFile,  // digest stored, half the file written in place, writer killed
  kDiedBeforeSignalling,         // the whole file and its digest in place, no signal
  kKilledBeforeReplacing,        // the new digest stored, the old file left
  kRewrittenDuringReloads,       // written in place again and again under a storm of signals
};

struct FaultCase {
  const char* row;
  Fault fault;
  bool signalAfter;  // a bare signal of the event follows the fault
  int lastComplete;  // the publish every program answers from after that signal
};

TEST(FollowEveryChange, FailingWritersLeaveEveryProgramOnTheLastCompletePublish) {
  const int kPrograms = 6;
  const FaultCase cases[] = {
      {"a writer killed halfway through writing the file", Fault::kKilledHalfwayThroughTheFile,
       true, 1},
      {"a writer that dies before signalling", Fault::kDiedBeforeSignalling, true, 2},
      {"a writer killed after storing the digest", Fault::kKilledBeforeReplacing, true, 1},
      {"the file rewritten in place during reloads", Fault::kRewrittenDuringReloads, true, 2},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.row);
    FollowSuite suite;
    e2e::CacheHost& cache = suite.cache();
    const std::string first = cache.folderFile("first.json");
    testsupport::writeFile(first, documentText("online", urlOf(1, 1), true));
    const std::string cachePath = cache.publish("online", first);
    ASSERT_FALSE(cachePath.empty());
    suite.startHosts(kPrograms, false);
    ASSERT_TRUE(suite.awaitAll({{"probe-online", urlOf(1, 1)}}, nullptr, nullptr).empty());

    // The second publish, as far as the failing writer gets with it.
    const std::string second = cache.folderFile("second.json");
    testsupport::writeFile(second, documentText("online", urlOf(2, 1), true));
    const std::string encrypted = cache.encrypt(second);
    ASSERT_FALSE(encrypted.empty());
    const std::string encryptedFile = cache.folderFile("second.enc");
    testsupport::writeFile(encryptedFile, encrypted);
    const testsupport::ProcessResult digest = cache.domainctl({"digest", encryptedFile});
    ASSERT_EQ(digest.exitCode, 0) << digest.err;
    const std::string newDigest = digest.out.substr(0, digest.out.find('\n'));
    const std::string digestName =
        "CfgSign\\" + cachePath.substr(cachePath.find_last_of('\\') + 1);
    const std::string file = e2e::systemPath(cachePath);
    switch (c.fault) {
      case Fault::kKilledHalfwayThroughTheFile: {
        cache.setManagerValue(digestName, newDigest);
        auto writer = suite.startHost();
        ASSERT_EQ(ask(*writer, "write " + file + " " + encryptedFile + " " +
                                   std::to_string(encrypted.size() / 2)),
                  "written");
        writer->kill();
        int code = 0;
        ASSERT_TRUE(writer->wait(30000, &code));
        break;
      }
      case Fault::kDiedBeforeSignalling: {
        cache.setManagerValue(digestName, newDigest);
        testsupport::writeFile(file + ".new", encrypted);
        std::filesystem::rename(std::filesystem::u8path(file + ".new"),
                                std::filesystem::u8path(file));
        break;
      }
      case Fault::kKilledBeforeReplacing:
        cache.setManagerValue(digestName, newDigest);
        break;
      case Fault::kRewrittenDuringReloads: {
        cache.setManagerValue(digestName, newDigest);
        auto peer = suite.startHost();
        ASSERT_EQ(ask(*peer, std::string("signal-start --per-second 1000 ") + kOnlineEvent),
                  "started");
        auto writer = suite.startHost();
        for (int i = 0; i < 20; ++i) {
          ASSERT_EQ(ask(*writer, "write " + file + " " + encryptedFile + " " +
                                     std::to_string(encrypted.size() * (i % 2 ? 1 : 3) / 4)),
                    "written");
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(ask(*writer, "write " + file + " " + encryptedFile + " " +
                                   std::to_string(encrypted.size())),
                  "written");
        EXPECT_NE(ask(*peer, "signal-stop"), "signalled 0");
        break;
      }
    }
    if (c.signalAfter) {
      const testsupport::ProcessResult signal = cache.domainctl({"event", "signal", kOnlineEvent});
      ASSERT_EQ(signal.exitCode, 0) << signal.err;
    }
    if (c.lastComplete == 1) {
      // The file really is no document now: a program starting finds none.
      auto fresh = suite.startHost();
      EXPECT_EQ(ask(*fresh, "url probe-online"), "(null)");
      // Time for the signal to reach the programs, which keep what they
      // loaded.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::vector<std::pair<int, std::string>> stale =
        suite.awaitAll({{"probe-online", urlOf(c.lastComplete, 1)}}, nullptr, nullptr);
    EXPECT_TRUE(stale.empty()) << stale.size() << " programs do not answer from publish "
                               << c.lastComplete << "; program " << stale.front().first << ": "
                               << stale.front().second;
    if (c.lastComplete == 1) {
      // Nothing was lost, and the next complete publish is followed.
      const std::string third = cache.folderFile("third.json");
      testsupport::writeFile(third, documentText("online", urlOf(3, 1), true));
      ASSERT_FALSE(cache.publish("online", third).empty());
      stale = suite.awaitAll({{"probe-online", urlOf(3, 1)}}, nullptr, nullptr);
      EXPECT_TRUE(stale.empty()) << stale.size() << " programs do not follow the next publish";
    }
    suite.exitAll(c.row);
  }
}

}  // namespace
}  // namespace stress

// The follow test's program folder: several programs of the library
// listening from one folder (proof hosts or `domainctl watch`), the
// writers that publish rounds of changes to the online and account
// sources, and the checks that every program answers from a round's last
// documents.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/cache_host.h"
#include "tests/support/line_process.h"

namespace stress {

inline constexpr char kOnlineEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";
inline constexpr char kAccountCacheEvent[] = "_#_NUV_DOMAIN_CONFIG_ACCOUNT_CACHE_CHANGED_#_";
inline constexpr char kAccountEvent[] = "_#_NUV_ACCOUNT_DOMAIN_CONFIG_#_";

// A program that has not followed by then has lost the change: nothing
// will bring it the document before the next publish.
inline constexpr int kDeadlineMs = 5000;
// What a program is expected to take; slower follows are counted and
// reported, not failed.
inline constexpr int kExpectedMs = 1000;

// The URL of round `round`'s document number `publish`.
std::string urlOf(int round, int publish);

// A document whose one probe service answers `url`; `large` puts it in
// front of every service of the compiled-in document.
std::string documentText(const std::string& kind, const std::string& url, bool large);

enum class Sources { kOnline, kAccounts, kEvery, kSignInAfterOnline };

// One change a writer makes: a sign-in, or a publish of KIND's document.
struct Change {
  std::string kind;  // "sign-in", "online", "account-custom", "account-region"
  int publish = 0;   // which of the round's documents
};

// The changes of a round, in the order the writer makes them. A round of
// the account sources signs a new user in first, so that both sources
// move to other cache files while the documents for them arrive.
std::vector<Change> roundChanges(Sources sources);

// The names a program is asked for after a round, each with the URL of
// the last document its source received in that round.
std::vector<std::pair<std::string, std::string>> lastAnswers(const std::vector<Change>& changes,
                                                             int round);

// Every event the sources listen to, for a peer that signals them all.
std::string signalAll();

// The program folder with the hosts listening and the writer beside them.
class FollowSuite {
 public:
  FollowSuite();

  e2e::CacheHost& cache() { return cache_; }

  // A proof host started in the folder, not yet ready.
  std::unique_ptr<testsupport::LineProcess> launchHost();
  // Waits for a launched host's "ready".
  static void awaitReady(testsupport::LineProcess& host);
  // A proof host started in the folder, ready for commands.
  std::unique_ptr<testsupport::LineProcess> startHost();

  // All at once, as programs of a suite start side by side: proof hosts,
  // or `domainctl watch` of every probe name, which looks them up every
  // 20 ms and prints each change.
  void startHosts(int count, bool watch);
  // The proof hosts among the programs.
  std::vector<testsupport::LineProcess*> proofHosts();
  // Wall time of the writer processes so far, start and end included.
  long writerMs() const { return writerMs_; }

  // The lines of one writer's work, as `domainctl batch` takes them, with
  // the round's document files written.
  std::string script(const std::vector<Change>& changes, int round, bool large);
  // One change as a line of a writer's work, its document file written.
  std::string line(const Change& change, int round, bool large);

  // One writer process running the lines; its exit code.
  int runWriter(const std::string& lines);

  // The round's changes with the sets `gapMs` apart: a sign-in by
  // domainctl first, then every publish by one writer that has its files
  // ready, so that nothing but the gap lies between the sets.
  int runBurst(const std::vector<Change>& changes, int round, bool large, int gapMs);

  // Asks every program at once to wait for `wanted`; the programs that
  // did not follow, by number, with what they answered. `slowest`, `late`
  // and `followedUp` (the follows that took a follow-up's delay or more)
  // take the follow times.
  std::vector<std::pair<int, std::string>> awaitAll(
      const std::vector<std::pair<std::string, std::string>>& wanted, long* slowest, int* late,
      int* followedUp = nullptr);

  // Every program still runs: a proof host exits normally when told, a
  // watch is still watching.
  void exitAll(const std::string& row);

 private:
  struct Program {
    std::unique_ptr<testsupport::LineProcess> process;
    bool watch = false;
    std::map<std::string, std::string> answers;  // a watch's last line per name
  };

  // One line of a watch: "NAME URL", or "(none)" for no answer.
  static bool readWatch(Program& program, int timeoutMs);
  static bool answersAll(Program& program,
                         const std::vector<std::pair<std::string, std::string>>& wanted);

  // Takes what every watch prints, all side by side, until each answers
  // `wanted` or the deadline passes: "followed MS", or "stale" with what
  // it answers, by program.
  std::map<size_t, std::string> awaitWatches(
      const std::vector<std::pair<std::string, std::string>>& wanted,
      std::chrono::steady_clock::time_point begin);

  static std::string coaOf(int round) { return "c" + std::to_string(round); }

  // The cache file the writer replaces for `kind` once the round's user
  // is signed in.
  std::string cachePathOf(const std::string& kind, int round) const;

  e2e::CacheHost cache_;
  std::vector<Program> programs_;
  std::unique_ptr<testsupport::LineProcess> burstWriter_;
  long writerMs_ = 0;
};

}  // namespace stress

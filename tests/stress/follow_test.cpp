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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "integrity/md5_hex.h"
#include "platform/events/event_listener_impl.h"
#include "tests/e2e/cache_host.h"
#include "tests/stress/proof_folder.h"
#include "tests/support/cpu_affinity.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/environment_override.h"
#include "tests/support/host.h"
#include "tests/support/line_process.h"

namespace stress {
namespace {

const char kOnlineEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";
const char kAccountCacheEvent[] = "_#_NUV_DOMAIN_CONFIG_ACCOUNT_CACHE_CHANGED_#_";
const char kAccountEvent[] = "_#_NUV_ACCOUNT_DOMAIN_CONFIG_#_";

// A program that has not followed by then has lost the change: nothing
// will bring it the document before the next publish.
const int kDeadlineMs = 5000;
// What a program is expected to take; slower follows are counted and
// reported, not failed.
const int kExpectedMs = 1000;

// The service each source's documents carry; the account sources come
// first in the chain, so each name is answered by its own source.
const char* const kProbeNames[] = {"probe-online", "probe-custom", "probe-region"};

const char* serviceOf(const std::string& kind) {
  if (kind == "online") return "probe-online";
  if (kind == "account-custom") return "probe-custom";
  return "probe-region";
}

std::string urlOf(int round, int publish) {
  return "https://r" + std::to_string(round) + "p" + std::to_string(publish) + ".test";
}

// The compiled-in document, read once: the size of a real one.
const std::string& builtInDocument() {
  static const std::string text =
      testsupport::readFile(std::string(DSVC_SOURCE_DIR) + "/sources/builtin_domain_cn.json");
  return text;
}

// A document whose one probe service answers `url`; `large` puts it in
// front of every service of the compiled-in document.
std::string documentText(const std::string& kind, const std::string& url, bool large) {
  const std::string probe = std::string(R"({"name": ")") + serviceOf(kind) + R"(", "host": ")" +
                            url.substr(url.find("//") + 2) + R"("})";
  if (!large) return R"({"services": [)" + probe + "]}";
  std::string text = builtInDocument();
  const std::string head = R"("services":[)";
  const size_t at = text.find(head);
  EXPECT_NE(at, std::string::npos) << "the compiled-in document lists no services";
  if (at == std::string::npos) return R"({"services": [)" + probe + "]}";
  return text.insert(at + head.size(), probe + ",");
}

enum class Sources { kOnline, kAccounts, kEvery, kSignInAfterOnline };

// One change a writer makes: a sign-in, or a publish of KIND's document.
struct Change {
  std::string kind;  // "sign-in", "online", "account-custom", "account-region"
  int publish = 0;   // which of the round's documents
};

// The changes of a round, in the order the writer makes them. A round of
// the account sources signs a new user in first, so that both sources
// move to other cache files while the documents for them arrive.
std::vector<Change> roundChanges(Sources sources) {
  switch (sources) {
    case Sources::kOnline:
      return {{"online", 1}, {"online", 2}, {"online", 3}};
    case Sources::kAccounts:
      return {{"sign-in", 0}, {"account-custom", 1}, {"account-region", 2}, {"account-custom", 3}};
    case Sources::kEvery:
      return {{"sign-in", 0}, {"online", 1}, {"account-custom", 2}, {"account-region", 3}};
    // The sign-in and the account documents come while the programs still
    // handle the online signal: the signals a program loses then are
    // followed up by the online listener's follow-up alone.
    case Sources::kSignInAfterOnline:
      return {{"online", 1}, {"sign-in", 0}, {"account-custom", 2}, {"account-region", 3}};
  }
  return {};
}

// The names a program is asked for after a round, each with the URL of
// the last document its source received in that round.
std::vector<std::pair<std::string, std::string>> lastAnswers(const std::vector<Change>& changes,
                                                             int round) {
  std::vector<std::pair<std::string, std::string>> wanted;
  for (const Change& change : changes) {
    if (change.kind == "sign-in") continue;
    const std::string name = serviceOf(change.kind);
    const std::string url = urlOf(round, change.publish);
    auto known = std::find_if(wanted.begin(), wanted.end(),
                              [&](const auto& pair) { return pair.first == name; });
    if (known != wanted.end()) {
      known->second = url;
    } else {
      wanted.emplace_back(name, url);
    }
  }
  return wanted;
}

std::string awaitCommand(const std::vector<std::pair<std::string, std::string>>& wanted) {
  std::string command = "await " + std::to_string(kDeadlineMs);
  for (const auto& pair : wanted) command += " " + pair.first + " " + pair.second;
  return command;
}

// The sources of a real program: the global source, which listens to
// nothing, stands between the account sources and the online one.
e2e::CacheUrls withGlobalSource() {
  e2e::CacheUrls urls;
  urls.global = "https://global.example.test/acct";
  return urls;
}

// The program folder with the hosts listening and the writer beside them.
class Suite {
 public:
  Suite() : cache_(withGlobalSource()) {
    testsupport::copyFile(DSVC_PROOF_HOST, cache_.folderFile(testsupport::exe("proof_host")));
  }

  e2e::CacheHost& cache() { return cache_; }

  std::unique_ptr<testsupport::LineProcess> launchHost() {
    auto host = std::make_unique<testsupport::LineProcess>(
        std::vector<std::string>{cache_.folderFile(testsupport::exe("proof_host"))});
    EXPECT_TRUE(host->started()) << "a host did not start";
    return host;
  }

  static void awaitReady(testsupport::LineProcess& host) {
    std::string line;
    EXPECT_TRUE(host.readLine(&line, 60000) && line == "ready") << "a host said: " << line;
  }

  std::unique_ptr<testsupport::LineProcess> startHost() {
    return startProofHost(cache_.folderFile(testsupport::exe("proof_host")));
  }

  // All at once, as programs of a suite start side by side: proof hosts,
  // or `domainctl watch` of every probe name, which looks them up every
  // 20 ms and prints each change.
  void startHosts(int count, bool watch) {
    for (int i = 0; i < count; ++i) {
      Program program;
      program.watch = watch;
      if (watch) {
        std::vector<std::string> argv = {cache_.folderFile(testsupport::exe("domainctl")),
                                         "watch", "--for", "3600"};
        for (const char* name : kProbeNames) argv.push_back(name);
        program.process = std::make_unique<testsupport::LineProcess>(argv);
        EXPECT_TRUE(program.process->started()) << "domainctl watch did not start";
      } else {
        program.process = launchHost();
      }
      programs_.push_back(std::move(program));
    }
    for (Program& program : programs_) {
      if (!program.watch) {
        awaitReady(*program.process);
        continue;
      }
      for (size_t n = 0; n < sizeof kProbeNames / sizeof kProbeNames[0]; ++n)
        EXPECT_TRUE(readWatch(program, 60000)) << "a watch printed no first answers";
    }
  }
  // The proof hosts among the programs.
  std::vector<testsupport::LineProcess*> proofHosts() {
    std::vector<testsupport::LineProcess*> hosts;
    for (Program& program : programs_)
      if (!program.watch) hosts.push_back(program.process.get());
    return hosts;
  }
  // Wall time of the writer processes so far, start and end included.
  long writerMs() const { return writerMs_; }

  // The lines of one writer's work, as `domainctl batch` takes them, with
  // the round's document files written.
  std::string script(const std::vector<Change>& changes, int round, bool large) {
    std::string lines;
    for (const Change& change : changes) lines += line(change, round, large) + "\n";
    return lines;
  }

  std::string line(const Change& change, int round, bool large) {
    if (change.kind == "sign-in")
      return "account sign-in " + std::to_string(1000 + round) + " --coa " + coaOf(round) +
             " --company " + std::to_string(round);
    const std::string file = cache_.folderFile("r" + std::to_string(round) + "-" + change.kind +
                                               ".json");
    testsupport::writeFile(file, documentText(change.kind, urlOf(round, change.publish), large));
    return "publish " + change.kind + " " + file;
  }

  // One writer process running the lines; its exit code.
  int runWriter(const std::string& lines) {
    const std::string file = cache_.folderFile("writer.txt");
    testsupport::writeFile(file, lines);
    const auto begin = std::chrono::steady_clock::now();
    const testsupport::ProcessResult result = cache_.domainctl({"batch", file});
    writerMs_ += static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - begin)
                                       .count());
    EXPECT_EQ(result.exitCode, 0) << "the writer failed: " << result.err;
    return result.exitCode;
  }

  // The round's changes with the sets `gapMs` apart: a sign-in by
  // domainctl first, then every publish by one writer that has its files
  // ready, so that nothing but the gap lies between the sets.
  int runBurst(const std::vector<Change>& changes, int round, bool large, int gapMs) {
    std::string steps;
    for (size_t i = 0; i < changes.size(); ++i) {
      const Change& change = changes[i];
      if (change.kind == "sign-in") {
        const int code = runWriter(line(change, round, large));
        if (code != 0) return code;
        continue;
      }
      const std::string cache = cachePathOf(change.kind, round);
      const std::string from = cache + ".next-" + std::to_string(i);
      const std::string content = testsupport::encryptDocument(
          documentText(change.kind, urlOf(round, change.publish), large),
          testsupport::developmentCipherKeyHex());
      testsupport::writeFile(e2e::systemPath(from), content);
      steps += " " + cache + " " + from + " " + kdms::md5Hex(content) + " " +
               (change.kind == "online" ? kOnlineEvent : kAccountCacheEvent);
    }
    if (!burstWriter_) burstWriter_ = startHost();
    const auto begin = std::chrono::steady_clock::now();
    const std::string answer = ask(*burstWriter_, "publish " + std::to_string(gapMs) + steps);
    writerMs_ += static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - begin)
                                       .count());
    EXPECT_EQ(answer, "published");
    return answer == "published" ? 0 : 1;
  }

  // Asks every program at once to wait for `wanted`; the programs that
  // did not follow, by number, with what they answered. `slowest`, `late`
  // and `followedUp` (the follows that took a follow-up's delay or more)
  // take the follow times.
  std::vector<std::pair<int, std::string>> awaitAll(
      const std::vector<std::pair<std::string, std::string>>& wanted, long* slowest, int* late,
      int* followedUp = nullptr) {
    const std::string command = awaitCommand(wanted);
    const auto begin = std::chrono::steady_clock::now();
    for (Program& program : programs_)
      if (!program.watch) program.process->writeLine(command);
    std::map<size_t, std::string> watched = awaitWatches(wanted, begin);
    std::vector<std::pair<int, std::string>> stale;
    for (size_t i = 0; i < programs_.size(); ++i) {
      Program& program = programs_[i];
      std::string line;
      if (program.watch) {
        line = watched[i];
      } else if (!program.process->readLine(&line, kDeadlineMs + 60000)) {
        line = "(no answer)";
      }
      std::istringstream words(line);
      std::string word;
      long ms = -1;
      if (words >> word >> ms && word == "followed") {
        if (slowest != nullptr) *slowest = std::max(*slowest, ms);
        if (late != nullptr && ms > kExpectedMs) ++*late;
        if (followedUp != nullptr && ms >= static_cast<long>(kdms::kFollowUpDelayMs)) ++*followedUp;
      } else {
        stale.emplace_back(static_cast<int>(i), line);
      }
    }
    return stale;
  }

  // Every program still runs: a proof host exits normally when told, a
  // watch is still watching.
  void exitAll(const std::string& row) {
    for (size_t i = 0; i < programs_.size(); ++i) {
      if (!programs_[i].watch) {
        EXPECT_TRUE(programs_[i].process->writeLine("exit")) << row << ": program " << i;
      }
    }
    for (size_t i = 0; i < programs_.size(); ++i) {
      int code = -2;
      if (programs_[i].watch) {
        EXPECT_FALSE(programs_[i].process->wait(0, &code))
            << row << ": watch " << i << " ended with " << code;
        continue;
      }
      EXPECT_TRUE(programs_[i].process->wait(60000, &code))
          << row << ": program " << i << " did not end";
      EXPECT_EQ(code, 0) << row << ": program " << i << " did not exit normally";
    }
    programs_.clear();
  }

 private:
  struct Program {
    std::unique_ptr<testsupport::LineProcess> process;
    bool watch = false;
    std::map<std::string, std::string> answers;  // a watch's last line per name
  };

  // One line of a watch: "NAME URL", or "(none)" for no answer.
  static bool readWatch(Program& program, int timeoutMs) {
    std::string line;
    if (!program.process->readLine(&line, timeoutMs)) return false;
    const size_t blank = line.find(' ');
    std::string url = line.substr(blank + 1);
    program.answers[line.substr(0, blank)] = url == "(none)" ? "(null)" : url;
    return true;
  }

  static bool answersAll(Program& program,
                         const std::vector<std::pair<std::string, std::string>>& wanted) {
    for (const auto& pair : wanted)
      if (program.answers[pair.first] != pair.second) return false;
    return true;
  }

  // Takes what every watch prints, all side by side, until each answers
  // `wanted` or the deadline passes: "followed MS", or "stale" with what
  // it answers, by program.
  std::map<size_t, std::string> awaitWatches(
      const std::vector<std::pair<std::string, std::string>>& wanted,
      std::chrono::steady_clock::time_point begin) {
    std::map<size_t, std::string> results;
    for (;;) {
      const long waited = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - begin)
                                                .count());
      bool pending = false;
      for (size_t i = 0; i < programs_.size(); ++i) {
        Program& program = programs_[i];
        if (!program.watch || results.count(i) != 0) continue;
        while (readWatch(program, 0)) {
        }
        if (answersAll(program, wanted))
          results[i] = "followed " + std::to_string(waited);
        else
          pending = true;
      }
      if (!pending || waited >= kDeadlineMs) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (size_t i = 0; i < programs_.size(); ++i) {
      if (!programs_[i].watch || results.count(i) != 0) continue;
      std::string stale = "stale";
      for (const auto& pair : wanted)
        stale += " " + pair.first + " " + programs_[i].answers[pair.first];
      results[i] = stale;
    }
    return results;
  }

  static std::string coaOf(int round) { return "c" + std::to_string(round); }

  // The cache file the writer replaces for `kind` once the round's user
  // is signed in.
  std::string cachePathOf(const std::string& kind, int round) const {
    const e2e::CacheUrls urls;
    std::string params;
    if (kind == "online") {
      for (char c : urls.online)
        if (c != ',') params += c;
    } else {
      params = (kind == "account-custom" ? urls.custom : urls.region) + "?coaid=" + coaOf(round) +
               "&companyid=" + std::to_string(round);
    }
    return cache_.domainFolder() + "\\domain_" + kdms::md5Hex(params) + ".cfg";
  }

  e2e::CacheHost cache_;
  std::vector<Program> programs_;
  std::unique_ptr<testsupport::LineProcess> burstWriter_;
  long writerMs_ = 0;
};

std::string signalAll() {
  return std::string(kOnlineEvent) + " " + kAccountCacheEvent + " " + kAccountEvent;
}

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
    std::unique_ptr<testsupport::EnvironmentOverride> lose;
    if (s.lose) lose = std::make_unique<testsupport::EnvironmentOverride>("DOMAINSVC_LOSE_SIGNALS", "1");
    Suite suite;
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
  // Proof that the layer lost signals: some program followed only at a
  // follow-up.
  EXPECT_GT(followedUpWithSignalsLost, 0) << "the rows with signals lost never needed a follow-up";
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
    Suite suite;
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

#include "tests/stress/follow_suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "integrity/md5_hex.h"
#include "platform/events/event_listener_impl.h"
#include "tests/stress/proof_folder.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/host.h"

namespace stress {
namespace {

// The service each source's documents carry; the account sources come
// first in the chain, so each name is answered by its own source.
const char* const kProbeNames[] = {"probe-online", "probe-custom", "probe-region"};

const char* serviceOf(const std::string& kind) {
  if (kind == "online") return "probe-online";
  if (kind == "account-custom") return "probe-custom";
  return "probe-region";
}

// The compiled-in document, read once: the size of a real one.
const std::string& builtInDocument() {
  static const std::string text =
      testsupport::readFile(std::string(DSVC_SOURCE_DIR) + "/sources/builtin_domain_cn.json");
  return text;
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

}  // namespace

std::string urlOf(int round, int publish) {
  return "https://r" + std::to_string(round) + "p" + std::to_string(publish) + ".test";
}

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

std::string signalAll() {
  return std::string(kOnlineEvent) + " " + kAccountCacheEvent + " " + kAccountEvent;
}

FollowSuite::FollowSuite() : cache_(withGlobalSource()) {
  testsupport::copyFile(DSVC_PROOF_HOST, cache_.folderFile(testsupport::exe("proof_host")));
}

std::unique_ptr<testsupport::LineProcess> FollowSuite::launchHost() {
  auto host = std::make_unique<testsupport::LineProcess>(
      std::vector<std::string>{cache_.folderFile(testsupport::exe("proof_host"))});
  EXPECT_TRUE(host->started()) << "a host did not start";
  return host;
}

void FollowSuite::awaitReady(testsupport::LineProcess& host) {
  std::string line;
  EXPECT_TRUE(host.readLine(&line, 60000) && line == "ready") << "a host said: " << line;
}

std::unique_ptr<testsupport::LineProcess> FollowSuite::startHost() {
  return startProofHost(cache_.folderFile(testsupport::exe("proof_host")));
}

void FollowSuite::startHosts(int count, bool watch) {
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

std::vector<testsupport::LineProcess*> FollowSuite::proofHosts() {
  std::vector<testsupport::LineProcess*> hosts;
  for (Program& program : programs_)
    if (!program.watch) hosts.push_back(program.process.get());
  return hosts;
}

std::string FollowSuite::script(const std::vector<Change>& changes, int round, bool large) {
  std::string lines;
  for (const Change& change : changes) lines += line(change, round, large) + "\n";
  return lines;
}

std::string FollowSuite::line(const Change& change, int round, bool large) {
  if (change.kind == "sign-in")
    return "account sign-in " + std::to_string(1000 + round) + " --coa " + coaOf(round) +
           " --company " + std::to_string(round);
  const std::string file = cache_.folderFile("r" + std::to_string(round) + "-" + change.kind +
                                             ".json");
  testsupport::writeFile(file, documentText(change.kind, urlOf(round, change.publish), large));
  return "publish " + change.kind + " " + file;
}

int FollowSuite::runWriter(const std::string& lines) {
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

int FollowSuite::runBurst(const std::vector<Change>& changes, int round, bool large, int gapMs) {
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

std::vector<std::pair<int, std::string>> FollowSuite::awaitAll(
    const std::vector<std::pair<std::string, std::string>>& wanted, long* slowest, int* late,
    int* followedUp) {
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

void FollowSuite::exitAll(const std::string& row) {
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

bool FollowSuite::readWatch(Program& program, int timeoutMs) {
  std::string line;
  if (!program.process->readLine(&line, timeoutMs)) return false;
  const size_t blank = line.find(' ');
  std::string url = line.substr(blank + 1);
  program.answers[line.substr(0, blank)] = url == "(none)" ? "(null)" : url;
  return true;
}

bool FollowSuite::answersAll(Program& program,
                       const std::vector<std::pair<std::string, std::string>>& wanted) {
  for (const auto& pair : wanted)
    if (program.answers[pair.first] != pair.second) return false;
  return true;
}

std::map<size_t, std::string> FollowSuite::awaitWatches(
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

std::string FollowSuite::cachePathOf(const std::string& kind, int round) const {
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


}  // namespace stress

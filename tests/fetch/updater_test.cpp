// domainctl fetch --every, the updater of one user's session, against a
// real nginx: it follows the server, waits longer while the server is
// down and comes back, follows a sign-in at once, and ends on SIGTERM
// without leaving anything half-written.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <iostream>
#include <string>
#include <vector>

#include "tests/fetch/fetch_fixture.h"
#include "tests/support/crypto_fixtures.h"

namespace fetchtest {
namespace {

// The next line within `ms`, or "(none)".
std::string next(testsupport::LineProcess& process, int ms) {
  std::string line;
  return process.readLine(&line, ms) ? line : std::string("(none)");
}

// utime + stime of a process, in clock ticks (/proc/PID/stat); -1 when
// unreadable.
long cpuTicks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

TEST(Updater, FollowsTheServerBacksOffWhileItIsDownAndRecovers) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  ASSERT_TRUE(server.serve("/online.cfg", servedDocument(documentText({{"account", "first.test"}})))) << server.failure();
  auto updater = fixture.updater({"--every", "0.4", "--backoff-max", "1.6", "online"});
  EXPECT_TRUE(startsWith(next(*updater, 10000), "online: published ")) ;
  EXPECT_EQ(fixture.answer(), "https://first.test\n");

  // A change on the server is picked up at the next period. (nginx's
  // validators are the file's size and time in seconds: each document
  // here is longer than the one before by more than a cipher block.)
  const auto changed = std::chrono::steady_clock::now();
  ASSERT_TRUE(server.serve("/online.cfg", servedDocument(documentText({{"account", "the-second-document-which-is-longer.test"}})))) << server.failure();
  EXPECT_TRUE(startsWith(next(*updater, 10000), "online: published "));
  std::cout << "change picked up after "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count()
            << " s (period 0.4 s)\n";
  EXPECT_EQ(fixture.answer(), "https://the-second-document-which-is-longer.test\n");

  // Down for a while: a failure line per try, each try later than the one
  // before, up to the cap.
  server.stop();
  const auto down = std::chrono::steady_clock::now();
  std::vector<double> waits;
  while (std::chrono::steady_clock::now() - down < std::chrono::milliseconds(4500)) {
    std::string line;
    if (!updater->readLine(&line, 200)) continue;
    ASSERT_TRUE(startsWith(line, "online: failed: ")) << line;
    const size_t in = line.rfind("next try in ");
    ASSERT_NE(in, std::string::npos) << line;
    waits.push_back(std::stod(line.substr(in + 12)));
  }
  ASSERT_GE(waits.size(), 3u) << "it kept trying";
  EXPECT_LE(waits.size(), 7u) << "no busy loop: at most a try per period";
  EXPECT_DOUBLE_EQ(waits[0], 0.4);
  EXPECT_DOUBLE_EQ(waits[1], 0.8);
  EXPECT_DOUBLE_EQ(waits.back(), 1.6) << "capped";
  EXPECT_EQ(fixture.answer(), "https://the-second-document-which-is-longer.test\n");

  // Back with a new document: published at the next try.
  ASSERT_TRUE(server.serve("/online.cfg", servedDocument(documentText({{"account", "and-a-third-document-that-is-longer-still-than-the-second.test"}})))) << server.failure();
  ASSERT_TRUE(server.start()) << server.failure();
  // Failures from before the start may still be on their way; an updater
  // that goes on failing (a document it cannot publish) fails the row
  // within a minute instead of looping here.
  const auto back = std::chrono::steady_clock::now();
  std::string line = next(*updater, 10000);
  while (startsWith(line, "online: failed: ") &&
         std::chrono::steady_clock::now() - back < std::chrono::seconds(60))
    line = next(*updater, 10000);
  EXPECT_TRUE(startsWith(line, "online: published ")) << line;
  EXPECT_EQ(fixture.answer(), "https://and-a-third-document-that-is-longer-still-than-the-second.test\n");
  FetchHost::stop(*updater);
}

TEST(Updater, ASignInDuringTheRunFetchesTheNewUsersDocument) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  ASSERT_TRUE(server.serve("/custom.cfg", servedDocument(documentText({{"account", "custom.test"}})))) << server.failure();
  // A long period: only the account event can bring the fetch soon.
  auto updater = fixture.updater({"--every", "600", "account-custom"});
  EXPECT_EQ(next(*updater, 10000),
            "account-custom: not fetched: nobody is signed in (\"UsingUserId\"); sign one in with "
            "'domainctl account sign-in USER_ID --coa ID'");
  const testsupport::ProcessResult signIn =
      fixture.host().domainctl({"account", "sign-in", "1001", "--coa", "77"});
  ASSERT_EQ(signIn.exitCode, 0) << signIn.err;
  EXPECT_EQ(next(*updater, 10000).find("account-custom: published "), 0u);
  EXPECT_EQ(server.count("/custom.cfg?coaid=77", 200, 1), 1) << server.accessLog();
  EXPECT_EQ(fixture.answer(), "https://custom.test\n");
  // Between periods it sleeps: its CPU time over two idle seconds, printed
  // for docs/benchmarks.md.
  const long before = cpuTicks(updater->pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::cout << "updater idle for 2 s: " << cpuTicks(updater->pid()) - before
            << " clock ticks of CPU\n";
  FetchHost::stop(*updater);
}

TEST(Updater, SigtermMidDownloadLeavesNothingHalfWritten) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  const CacheState kept = fixture.fetchServed("kept.test");

  // A body that comes slowly: the transfer is in progress at the signal.
  server.stop();
  ASSERT_TRUE(server.start("loopback", "proxy_pass " + server.peerUrl("/stall") + ";")) << server.failure();
  std::vector<std::string> argv = {"--every", "600", "--timeout", "60", "online"};
  auto updater = fixture.updater(argv);
  // Arrives at the peer, which never answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto signalled = std::chrono::steady_clock::now();
  FetchHost::stop(*updater);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10));
  EXPECT_TRUE(fixture.state(fixture.onlinePath()) == kept);
  const std::string folder = e2e::systemPath(fixture.host().domainFolder());
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".publish-"), std::string::npos)
        << entry.path();
}

}  // namespace
}  // namespace fetchtest

// Exit safety: a host of the library ends, returning from main, while a
// peer signals every event the library listens to without pause. A
// hundred hosts in a row, each after a lookup has built the chain and
// armed its listeners: none hangs, none crashes. The cache file's folder
// signs a user in first, so that the account sources listen too.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/stress/document_folders.h"
#include "tests/stress/proof_folder.h"

namespace stress {
namespace {

const char kEvents[] =
    "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_ _#_NUV_DOMAIN_CONFIG_ACCOUNT_CACHE_CHANGED_#_ "
    "_#_NUV_ACCOUNT_DOMAIN_CONFIG_#_";

class ExitSafety : public testing::TestWithParam<DocumentKind> {};

TEST_P(ExitSafety, AHundredHostsExitWhileTheirEventsAreSignalled) {
  auto folder = makeDocumentFolder(GetParam(), 1, 1);
  ASSERT_NO_FATAL_FAILURE(folder->armEveryListener());
  auto peer = folder->startHost();
  ASSERT_EQ(ask(*peer, "signal _#_NUV_ACCOUNT_DOMAIN_CONFIG_#_"), "signalled");
  ASSERT_EQ(ask(*peer, std::string("signal-start ") + kEvents), "started");
  int exited = 0;
  for (int round = 0; round < 100; ++round) {
    auto host = folder->startHost();
    // The chain is built and its document loaded: every listener is armed.
    ASSERT_EQ(folder->awaitAnswer(*host, "url svc-0", roundUrl(1)), roundUrl(1))
        << "round " << round;
    ASSERT_TRUE(host->writeLine("exit"));
    int code = -2;
    ASSERT_TRUE(host->wait(60000, &code)) << "round " << round << ": the host did not end";
    ASSERT_EQ(code, 0) << "round " << round << ": the host did not exit normally";
    ++exited;
  }
  const std::string signalled = ask(*peer, "signal-stop");
  EXPECT_NE(signalled, "signalled 0") << "the peer signalled nothing";
  std::printf("exit safety, %s: %d exits, %s\n", kindName(GetParam()), exited, signalled.c_str());
}

std::string kindCaseName(const testing::TestParamInfo<DocumentKind>& info) {
  return kindName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Roads, ExitSafety,
                         testing::Values(DocumentKind::kLocalFile, DocumentKind::kCacheFile),
                         kindCaseName);

}  // namespace
}  // namespace stress

// Lookups from many threads while documents are replaced: every answer is
// a whole answer of a document adopted by then, never older than one the
// thread already saw, and the last answer is the last document's.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/stress/document_folders.h"
#include "tests/stress/proof_folder.h"

namespace stress {
namespace {

TEST(Stress, EightThreadsLookingUpWhileTheLocalDocumentIsReplacedSeeOnlyWholeDocuments) {
  const int kRounds = 2000;
  const int kServices = 8;
  ProofFolder folder(roundDocument(0, kServices));
  auto host = folder.startHost();
  const std::string line = ask(*host,
                               "stress " + std::to_string(kRounds) + " " + folder.file("local.json") +
                                   " " + std::to_string(kServices),
                               600000);
  const LookupSummary summary = parseSummary(line);
  EXPECT_GT(summary.answers, kRounds) << line;
  EXPECT_EQ(summary.wrong, 0) << line;
  EXPECT_EQ(summary.stale, 0) << line;
  EXPECT_EQ(summary.last, roundUrl(kRounds)) << line;
  std::printf("stress: %d documents, %ld answers checked\n", kRounds, summary.answers);
}

// The same checks with the lookups in the background and each document
// handed over one at a time: by the test's refresh naming the local file
// and carrying the text, or by domainctl publishing the cache file as a
// second process and setting its event. Each publish of the cache file is
// a process of its own, so that row has fewer rounds.
struct HandOverCase {
  DocumentKind kind;
  int rounds;
  int lastWithinMs;  // how long svc-0 may take to answer the last round
};

const HandOverCase kHandOverCases[] = {{DocumentKind::kLocalFile, 200, 10000},
                                       {DocumentKind::kCacheFile, 40, 20000}};

class HandOver : public testing::TestWithParam<HandOverCase> {};

TEST_P(HandOver, BackgroundLookupsSeeEachHandedOverDocumentWhole) {
  const int kServices = 4;
  const HandOverCase& c = GetParam();
  auto folder = makeDocumentFolder(c.kind, 0, kServices);
  auto host = folder->startHost();
  ASSERT_EQ(ask(*host, "url svc-0"), roundUrl(0));
  ASSERT_EQ(ask(*host, "watch-start " + std::to_string(kServices) + " " + std::to_string(c.rounds)),
            "watching");
  for (int r = 1; r <= c.rounds; ++r) folder->publish(*host, r, kServices);
  const std::string line =
      ask(*host, "watch-stop " + std::to_string(c.rounds) + " " + std::to_string(c.lastWithinMs));
  const LookupSummary summary = parseSummary(line);
  EXPECT_GT(summary.answers, 0) << line;
  EXPECT_EQ(summary.wrong, 0) << line;
  EXPECT_EQ(summary.stale, 0) << line;
  EXPECT_EQ(summary.last, roundUrl(c.rounds)) << "the last answer is the last handed over; " << line;
  std::printf("hand-over stress, %s: %d documents, %ld answers checked\n", kindName(c.kind),
              c.rounds, summary.answers);
}

std::string handOverName(const testing::TestParamInfo<HandOverCase>& info) {
  return kindName(info.param.kind);
}

INSTANTIATE_TEST_SUITE_P(Roads, HandOver, testing::ValuesIn(kHandOverCases), handOverName);

}  // namespace
}  // namespace stress

// Lookups from many threads while documents are replaced: every answer is
// a whole answer of a document adopted by then, never older than one the
// thread already saw, and the last answer is the last document's.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/stress/proof_folder.h"

namespace stress {
namespace {

struct Summary {
  long answers = -1, wrong = -1, stale = -1;
  std::string last;
};

Summary parse(const std::string& line) {
  Summary summary;
  std::istringstream words(line);
  std::string word;
  words >> word >> summary.answers >> word >> summary.wrong >> word >> summary.stale >> word >>
      summary.last;
  return summary;
}

TEST(Stress, EightThreadsLookingUpWhileTheLocalDocumentIsReplacedSeeOnlyWholeDocuments) {
  const int kRounds = 2000;
  const int kServices = 8;
  ProofFolder folder(roundDocument(0, kServices));
  auto host = folder.startHost();
  const std::string line = ask(*host,
                               "stress " + std::to_string(kRounds) + " " + folder.file("local.json") +
                                   " " + std::to_string(kServices),
                               600000);
  const Summary summary = parse(line);
  EXPECT_GT(summary.answers, kRounds) << line;
  EXPECT_EQ(summary.wrong, 0) << line;
  EXPECT_EQ(summary.stale, 0) << line;
  EXPECT_EQ(summary.last, "https://r" + std::to_string(kRounds) + ".test/svc-0") << line;
  std::printf("stress: %d documents, %ld answers checked\n", kRounds, summary.answers);
}

// The same checks with the lookups in the background and each document
// handed over by the test, one command at a time: the shape of the test in
// which a second process publishes the documents.
TEST(Stress, BackgroundLookupsSeeEachHandedOverDocumentWhole) {
  const int kRounds = 200;
  const int kServices = 4;
  ProofFolder folder(roundDocument(0, kServices));
  for (int r = 1; r <= kRounds; ++r)
    testsupport::writeFile(folder.file("round-" + std::to_string(r) + ".json"),
                           roundDocument(r, kServices));
  auto host = folder.startHost();
  ASSERT_EQ(ask(*host, "watch-start " + std::to_string(kServices) + " " + std::to_string(kRounds)),
            "watching");
  for (int r = 1; r <= kRounds; ++r)
    ASSERT_EQ(ask(*host, "refresh " + folder.file("local.json") + " " +
                             folder.file("round-" + std::to_string(r) + ".json")),
              "ok")
        << "round " << r;
  const std::string line = ask(*host, "watch-stop " + std::to_string(kRounds) + " 10000");
  const Summary summary = parse(line);
  EXPECT_GT(summary.answers, 0) << line;
  EXPECT_EQ(summary.wrong, 0) << line;
  EXPECT_EQ(summary.stale, 0) << line;
  EXPECT_EQ(summary.last, "https://r" + std::to_string(kRounds) + ".test/svc-0") << line;
}

}  // namespace
}  // namespace stress

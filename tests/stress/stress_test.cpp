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
  std::string first = R"({"services": [)";
  for (int s = 0; s < kServices; ++s)
    first += (s ? ", " : "") + std::string(R"({"name": "svc-)") + std::to_string(s) +
             R"(", "host": "r0.test", "path": "/svc-)" + std::to_string(s) + R"("})";
  ProofFolder folder(first + "]}");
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

}  // namespace
}  // namespace stress

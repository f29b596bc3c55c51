// Peers that fail in the middle of writing: a writer killed between
// truncating the local file and writing it, and a file announced while only
// half of it is written. The reader keeps the document it has and loads the
// next good one. The reader hears of the file through a refresh naming it;
// a cache file is announced by its event instead, and is read the same way.
#include <gtest/gtest.h>

#include "tests/stress/proof_folder.h"

namespace stress {
namespace {

TEST(Faults, AWriterKilledBetweenTruncateAndWriteLeavesTheReadersDocument) {
  ProofFolder folder(driveDocument("drive.first.test"));
  auto reader = folder.startHost();
  ASSERT_EQ(ask(*reader, "url drive"), "https://drive.first.test");

  auto writer = folder.startHost();
  ASSERT_EQ(ask(*writer, "truncate " + folder.file("local.json")), "truncated");
  writer->kill();
  int code = 0;
  ASSERT_TRUE(writer->wait(30000, &code));
  EXPECT_EQ(code, -1) << "the writer was killed, it did not exit";
  EXPECT_EQ(testsupport::readFile(folder.file("local.json")), "") << "left truncated";

  EXPECT_EQ(ask(*reader, "refresh " + folder.file("local.json")), "ok");
  EXPECT_EQ(ask(*reader, "url drive"), "https://drive.first.test") << "an empty file is no document";

  testsupport::writeFile(folder.file("local.json"), driveDocument("drive.second.test"));
  EXPECT_EQ(ask(*reader, "refresh " + folder.file("local.json")), "ok");
  EXPECT_EQ(ask(*reader, "url drive"), "https://drive.second.test") << "the next good file";
}

TEST(Faults, AHalfWrittenFileIsNotAdoptedButTheNextGoodOneIs) {
  ProofFolder folder(driveDocument("drive.first.test"));
  auto reader = folder.startHost();
  ASSERT_EQ(ask(*reader, "url drive"), "https://drive.first.test");

  const std::string next = driveDocument("drive.second.test");
  testsupport::writeFile(folder.file("next.json"), next);
  auto writer = folder.startHost();
  // Every cut of the document, the writer alive and holding the file open.
  for (size_t bytes = 0; bytes < next.size(); bytes += 7) {
    ASSERT_EQ(ask(*writer, "write " + folder.file("local.json") + " " + folder.file("next.json") +
                               " " + std::to_string(bytes)),
              "written");
    EXPECT_EQ(ask(*reader, "refresh " + folder.file("local.json")), "ok");
    EXPECT_EQ(ask(*reader, "url drive"), "https://drive.first.test")
        << "the first " << bytes << " bytes are no document";
  }
  ASSERT_EQ(ask(*writer, "write " + folder.file("local.json") + " " + folder.file("next.json") +
                             " " + std::to_string(next.size())),
            "written");
  writer->kill();
  EXPECT_EQ(ask(*reader, "refresh " + folder.file("local.json")), "ok");
  EXPECT_EQ(ask(*reader, "url drive"), "https://drive.second.test");
}

}  // namespace
}  // namespace stress

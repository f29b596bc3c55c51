// Peers that fail in the middle of writing, as real second processes: a
// writer killed between truncating the document's file and writing it,
// and a file announced while only part of it is written. The reader keeps
// the document it has and loads the next whole one, whether it hears of
// the file through a refresh naming it or through the cache file's event.
#include <gtest/gtest.h>

#include "tests/stress/document_folders.h"
#include "tests/stress/proof_folder.h"

namespace stress {
namespace {

// The lengths of the cuts a row announces, for a document of `size`
// bytes: every seventh length where a refresh reads at once, half where
// each announcement waits for the library's own thread.
std::vector<size_t> everySeventhLength(size_t size) {
  std::vector<size_t> cuts;
  for (size_t bytes = 0; bytes < size; bytes += 7) cuts.push_back(bytes);
  return cuts;
}
std::vector<size_t> half(size_t size) { return {size / 2}; }

struct Case {
  DocumentKind kind;
  std::vector<size_t> (*cuts)(size_t size);
};

const Case kCases[] = {{DocumentKind::kLocalFile, everySeventhLength},
                       {DocumentKind::kCacheFile, half}};

class Faults : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    folder_ = makeDocumentFolder(GetParam().kind, 1, 1);
    reader_ = folder_->startHost();
    ASSERT_EQ(ask(*reader_, "url svc-0"), roundUrl(1));
  }

  std::unique_ptr<DocumentFolder> folder_;
  std::unique_ptr<testsupport::LineProcess> reader_;
};

TEST_P(Faults, AWriterKilledBetweenTruncateAndWriteLeavesTheReadersDocument) {
  auto writer = folder_->startHost();
  ASSERT_EQ(ask(*writer, "truncate " + folder_->documentFile()), "truncated");
  writer->kill();
  int code = 0;
  ASSERT_TRUE(writer->wait(30000, &code));
  EXPECT_EQ(code, -1) << "the writer was killed, it did not exit";
  ASSERT_EQ(testsupport::readFile(folder_->documentFile()), "") << "left truncated";

  folder_->announce(*reader_);
  EXPECT_EQ(folder_->answerAfterQuiet(*reader_, "url svc-0"), roundUrl(1))
      << "an empty file is no document";

  folder_->replace(*reader_, 2, 1);
  EXPECT_EQ(folder_->awaitAnswer(*reader_, "url svc-0", roundUrl(2)), roundUrl(2))
      << "the next good file";
}

TEST_P(Faults, AFileAnnouncedWhilePartlyWrittenIsNotAdoptedButWhenWhole) {
  const std::string next = folder_->stage(2, 1);
  const size_t size = testsupport::readFile(next).size();
  const std::string write = "write " + folder_->documentFile() + " " + next + " ";
  auto writer = folder_->startHost();
  // Each cut with the writer alive and holding the file open.
  for (size_t bytes : GetParam().cuts(size)) {
    ASSERT_EQ(ask(*writer, write + std::to_string(bytes)), "written");
    folder_->announce(*reader_);
    EXPECT_EQ(folder_->answerAfterQuiet(*reader_, "url svc-0"), roundUrl(1))
        << "the first " << bytes << " bytes are no document";
  }
  ASSERT_EQ(ask(*writer, write + std::to_string(size)), "written");
  folder_->announce(*reader_);
  EXPECT_EQ(folder_->awaitAnswer(*reader_, "url svc-0", roundUrl(2)), roundUrl(2))
      << "the whole file";
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  return kindName(info.param.kind);
}

INSTANTIATE_TEST_SUITE_P(Roads, Faults, testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace stress

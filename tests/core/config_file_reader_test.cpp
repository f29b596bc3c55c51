// The reader's own promises: the C runtime's text-mode translation, and
// files that are no configuration document, placed where one belongs,
// refused at once, without waiting on them and without reading more than
// the limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config_file_reader.h"
#include "tests/support/temp_dir.h"
#if !defined(_WIN32)
#include <memory>

#include "tests/support/special_files.h"
#endif

namespace kdms {
namespace {

struct Row {
  const char* what;
  // Lays the file out at `path`; false when that failed.
  std::function<bool(const std::string& path)> make;
  bool opens;
  bool reads;
};

bool fileOf(const std::string& path, size_t bytes) {
  testsupport::writeFile(path, std::string(bytes, 'a'));
  return std::filesystem::file_size(path) == bytes;
}

TEST(ReadConfigFile, TranslatesAsTheCRuntimesTextModeReads) {
  struct Case {
    const char* name;
    std::string stored;
    std::string text;
  };
  const std::string longLines = [] {
    std::string lines;
    while (lines.size() < 40000) lines += "0123456789abcdef0123456789abcdef\r\n";
    return lines;
  }();
  std::string longText = longLines;
  for (size_t at = longText.find("\r\n"); at != std::string::npos; at = longText.find("\r\n", at))
    longText.erase(at, 1);
  const Case cases[] = {
      {"CRLF pairs become LF", "a\r\nb\r\n", "a\nb\n"},
      {"a lone CR stays", "a\rb\r", "a\rb\r"},
      {"CR CR LF keeps the first CR", "a\r\r\nb", "a\r\nb"},
      {"CRLF first and last", "\r\na\r\n", "\na\n"},
      {"only CRs", "\r\r\r", "\r\r\r"},
      {"CRLF just before Ctrl-Z", std::string("ab\r\n\x1A\r\n", 7), "ab\n"},
      {"Ctrl-Z ends the text", std::string("ab\x1A" "cd\r\n", 7), "ab"},
      {"a CR before Ctrl-Z stays", std::string("ab\r\x1A\n", 5), "ab\r"},
      {"other bytes pass", std::string("\0\xff\n", 3), std::string("\0\xff\n", 3)},
      {"CRLF pairs across every read of a long file", longLines, longText},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    testsupport::writeFile(dir.file("doc.cfg"), c.stored);
    std::string content;
    EXPECT_TRUE(readConfigFile(dir.file("doc.cfg"), content)) << c.name;
    EXPECT_EQ(content, c.text) << c.name;
  }
}

TEST(ReadConfigFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  // Kept alive for the whole table: a FIFO's writer must outlive its read.
  std::vector<std::shared_ptr<void>> keep;
  const Row rows[] = {
      {"a file of exactly the limit", [](const std::string& p) { return fileOf(p, kConfigFileLimit); },
       true, true},
      {"a file one byte over the limit",
       [](const std::string& p) { return fileOf(p, kConfigFileLimit + 1); }, true, false},
      {"a sparse file of 2 GiB",
       [](const std::string& p) {
         testsupport::writeFile(p, "");
         std::filesystem::resize_file(p, 2ull << 30);
         return std::filesystem::file_size(p) == (2ull << 30);
       },
       true, false},
#if !defined(_WIN32)
      {"a FIFO nobody writes",
       [&keep](const std::string& p) {
         auto fifo = std::make_shared<testsupport::Fifo>(p, false);
         keep.push_back(fifo);
         return fifo->made();
       },
       false, false},
      {"a FIFO a writer holds open without writing",
       [&keep](const std::string& p) {
         auto fifo = std::make_shared<testsupport::Fifo>(p, true);
         keep.push_back(fifo);
         return fifo->made();
       },
       false, false},
      {"a link to an endless device",
       [](const std::string& p) {
         std::filesystem::create_symlink("/dev/zero", p);
         return true;
       },
       false, false},
#endif
#if defined(__linux__)
      // A regular file whose size says 0 and that holds far more than the
      // limit: only the limit checked while reading stops it.
      {"a link to a file that holds more than its size says",
       [](const std::string& p) {
         std::filesystem::create_symlink("/proc/self/pagemap", p);
         return std::filesystem::file_size(p) == 0;
       },
       true, false},
#endif
  };
  testsupport::TempDir dir;
  int index = 0;
  for (const Row& row : rows) {
    const std::string path = dir.file("row-" + std::to_string(index++) + ".cfg");
    ASSERT_TRUE(row.make(path)) << row.what;
    EXPECT_EQ(configFileOpens(path), row.opens) << row.what;
    std::string content = "left over";
    EXPECT_EQ(readConfigFile(path, content), row.reads) << row.what;
    EXPECT_EQ(content.size(), row.reads ? kConfigFileLimit : 0u) << row.what;
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace kdms

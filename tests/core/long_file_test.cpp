// Files longer than one read of the file reader: real documents are about
// 67 KB, so a document is read whole whatever its length, and the text
// mode translation holds across every piece the reader takes.
#include <gtest/gtest.h>

#include <string>

#include "core/config_file_reader.h"
#include "core/config_parser.h"
#include "integrity/signature_info.h"
#include "tests/support/temp_dir.h"

namespace kdms {
namespace {

// A document of `services` entries ("svc-0" ...), each on a line of its
// own ended by `lineEnd`, padded with blanks after the root value to
// exactly `bytes` bytes. The last service sits at its very end.
std::string documentOfSize(size_t bytes, const std::string& lineEnd, size_t* services) {
  std::string text = "{\"services\": [" + lineEnd;
  const std::string close = "]}" + lineEnd;
  size_t count = 0;
  for (;;) {
    const std::string entry = std::string(count ? "," : "") + "{\"name\": \"svc-" +
                              std::to_string(count) + "\", \"host\": \"h" + std::to_string(count) +
                              ".test\"}" + lineEnd;
    if (text.size() + entry.size() + close.size() > bytes) break;
    text += entry;
    ++count;
  }
  text += close;
  *services = count;
  // Blanks after the root value change nothing for the parser.
  text.insert(text.size() - close.size(), bytes - text.size(), ' ');
  return text;
}

std::string withoutCarriageReturns(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

TEST(LongConfigFile, IsReadWholeWhateverItsLength) {
  struct Case {
    size_t bytes;
    const char* lineEnd;
  };
  const Case cases[] = {
      {16383, "\n"},   {16384, "\n"},   {16385, "\n"},   {32768, "\n"},
      {40000, "\n"},   {67350, "\n"},   {134701, "\n"},  {16385, "\r\n"},
      {40000, "\r\n"}, {67350, "\r\n"},
  };
  for (const Case& c : cases) {
    const std::string row = std::to_string(c.bytes) + (c.lineEnd[0] == '\r' ? " bytes, CR LF" : " bytes");
    size_t services = 0;
    const std::string text = documentOfSize(c.bytes, c.lineEnd, &services);
    ASSERT_EQ(text.size(), c.bytes) << row;
    testsupport::TempDir dir;
    const std::string path = dir.file("long.cfg");
    testsupport::writeFile(path, text);

    std::string content;
    EXPECT_TRUE(readConfigFile(path, content)) << row;
    EXPECT_EQ(content.size(), withoutCarriageReturns(text).size()) << row;
    EXPECT_TRUE(content == withoutCarriageReturns(text)) << row << ": the content differs";

    DomainConfigData document;
    EXPECT_TRUE(KDomainConfigParser().parseFile(path, false, false, SignatureInfo(), false, document))
        << row;
    EXPECT_EQ(document.size(), services) << row;
    EXPECT_EQ(document.count("svc-" + std::to_string(services - 1)), 1u)
        << row << ": the last service is missing";
  }
}

}  // namespace
}  // namespace kdms

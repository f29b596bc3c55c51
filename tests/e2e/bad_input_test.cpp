// Hostile and broken input through the seven exports of the real library:
// null pointers, names of a megabyte, invalid UTF-8, paths with odd
// separators, garbage, huge and deeply nested documents. Every call gives
// a null answer or has no effect, never a crash, and a document a source
// had loaded stays until a good one replaces it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "domain_service.h"
#include "platform/text/ascii_case.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "tests/e2e/loaded_library.h"
#include "tests/e2e/program_folder.h"

namespace e2e {
namespace {

using Library = LoadedLibrary;
Library& library() { return loadedLibrary(); }

// What the tests' own program folder answers (its settings fix "account").
const char kAccountUrl[] = "https://global.example.test:8443/acct";
const char kDriveUrl[] = "https://drive.dazidu.cn";

// 1 << 20 is 1,048,576 bytes.
std::string megabyte(char c) { return std::string(1 << 20, c); }

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on every run and a
// failure can be repeated. The bytes may include NUL, which ends the text early where it is passed
// as a C string.
std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// A document whose one service is "drive" at `host`, with `depth` arrays
// nested below its root object: the root counts as one level.
std::string document(const std::string& host, size_t depth = 0) {
  // A depth of 0 writes the number 0 in place of arrays. A depth of 999 writes 999 opening and 999
  // closing brackets, which with the root object makes 1000 levels.
  return R"({"services": [{"name": "drive", "host": ")" + host + R"("}], "deep": )" +
         std::string(depth, '[') + std::string(depth, ']') + (depth == 0 ? "0" : "") + "}";
}

struct BadName {
  const char* what;
  std::string name;
};

std::vector<BadName> badNames() {
  std::string withNul("account\0x", 9);
  return {
      {"empty", ""},
      {"a megabyte of letters", megabyte('a')},
      {"a known name followed by a megabyte", "account" + megabyte('x')},
      {"a megabyte of 0xFF bytes", megabyte('\xff')},
      {"a megabyte of separators", megabyte('\\')},
      {"lone 0xFF", "\xff"},
      {"a known name with an invalid byte", "account\xff"},
      {"overlong \"/\"", "acc\xc0\xaf" "ount"},
      {"overlong NUL", "\xc0\x80"},
      {"a lone continuation byte", "\x80"},
      {"a truncated sequence", "\xe4\xb8"},
      {"an encoded surrogate", "\xed\xa0\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
      {"control characters", "\x01\x1f\x7f"},
      {"path-like", "..\\account"},
      {"with a separator", "account/"},
      {"other letter case", "ACCOUNT"},
      {"blank around", " account "},
      {"a NUL inside ends the name", withNul.c_str() + 8},
  };
}

TEST(BadInput, LookupsOfBadNamesAnswerNull) {
  Library& lib = library();
  ASSERT_NE(lib.handle, nullptr) << "cannot load the library, error " << GetLastError();
  for (const BadName& row : badNames()) {
    const char* name = row.name.c_str();
    // A null answer reads as "(null)" here, so null and text are compared the same way. Each name
    // goes through all four lookups, since each is an export of its own.
    EXPECT_EQ(lib.text(lib.url(name)), "(null)") << row.what;
    EXPECT_EQ(lib.text(lib.host(name)), "(null)") << row.what;
    EXPECT_EQ(lib.text(lib.localUrl(name)), "(null)") << row.what;
    EXPECT_EQ(lib.text(lib.localHost(name)), "(null)") << row.what;
  }
  EXPECT_EQ(lib.text(lib.url(nullptr)), "(null)");
  EXPECT_EQ(lib.text(lib.localHost(nullptr)), "(null)");
  lib.release(nullptr);
  // Without this check a library that answers null to everything would pass the test.
  EXPECT_EQ(lib.text(lib.url("account")), kAccountUrl) << "good names still answer";
}

// Refreshes that name no source of this folder change nothing, whatever
// they carry.
TEST(BadInput, RefreshesNamingNoSourceHaveNoEffect) {
  Library& lib = library();
  ASSERT_NE(lib.handle, nullptr) << "cannot load the library, error " << GetLastError();
  // Valid on purpose: if one of the paths below did match a source, "drive" would move to this
  // host and the last check would show it.
  const std::string good = document("drive.refreshed.test");
  const std::string paths[] = {"",        "\\",         "/",           "//\\//",
                               "C:",      "\\\\?\\C:\\", "..\\..\\x",   megabyte('a'),
                               megabyte('/'), "\xff\xfe", "C:/x.cfg\xc0\xaf"};
  const std::string contents[] = {"", good, randomBytes(4096, 1), megabyte('{'),
                                  "\xef\xbb\xbf" + good};
  // Eleven paths with five contents, each pair followed by a call with null content, make 110
  // refreshes; the null path comes after them.
  for (const std::string& path : paths) {
    for (const std::string& content : contents) {
      lib.refresh(path.c_str(), content.c_str());
      lib.refresh(path.c_str(), nullptr);
    }
  }
  for (const std::string& content : contents) lib.refresh(nullptr, content.c_str());
  for (int i = 0; i < 100; ++i) lib.update();
  EXPECT_EQ(lib.text(lib.url("account")), kAccountUrl);
  EXPECT_EQ(lib.text(lib.localUrl("drive")), kDriveUrl);
}

// A program folder whose local file is a plain document, and one domainctl
// process that refreshes it with one row's path and content after another,
// looking "drive" up after each.
TEST(BadInput, ARefreshOfTheLocalFileKeepsItsDocumentUnlessGivenAGoodOne) {
  ProgramFolder folder;
  const std::string local = folder.file("local.json");
  testsupport::writeFile(local, document("drive.loaded.test"));
  folder.writeSettings(settings({"DomainMgrUsingNewConfigMgr", "DomainCfgLocalCustomNoCrypt"},
                                {{"DomainCfgLocal", "resKey", "domain_cn"},
                                 {"DomainCfgLocalCustomPath", "url", "local.json"}}));

  auto withSeparators = [&local](const std::string& separator) {
    std::string path;
    for (char c : local) path += c == '/' || c == '\\' ? separator : std::string(1, c);
    return path;
  };
  const std::string upper = kdms::asciiUpper(local);
  const std::string slashes = withSeparators("/");
  const size_t lastSlash = slashes.rfind('/');
  const std::string dotted = slashes.substr(0, lastSlash) + "/./" + slashes.substr(lastSlash + 1);

  struct Case {
    const char* what;
    std::string path;
    std::string content;  // empty: a re-read of the file
    const char* adopted;  // the host "drive" then has; null: unchanged
  };
  const Case cases[] = {
      {"garbage bytes", local, randomBytes(4096, 2), nullptr},
      {"a megabyte of garbage", local, randomBytes(1 << 20, 3), nullptr},
      {"a megabyte of \"{\"", local, megabyte('{'), nullptr},
      {"a megabyte of \"[\" inside a document", local,
       R"({"services": [{"name": "drive", "host": "deep.test"}], "deep": )" + megabyte('['),
       nullptr},
      {"nesting of 1001 levels", local, document("drive.too-deep.test", 1000), nullptr},
      {"nesting of 1000 levels", local, document("drive.deep.test", 999), "drive.deep.test"},
      {"a conversion error", local,
       R"({"services": [{"name": "drive", "servings": [{"addresses": {"ROOT": {"host": "x", "port": "1"}}}]}]})",
       nullptr},
      {"a byte-order mark", local, "\xef\xbb\xbf" + document("drive.bom.test"), nullptr},
      {"an invalid UTF-8 name beside a good one", local,
       R"({"services": [{"name": "drive", "host": "drive.utf8.test"}, {"name": ")"
       "\xff\xc0\xaf" R"(", "host": "x"}]})",
       "drive.utf8.test"},
      {"a document cut short", local, document("drive.cut.test").substr(0, 40), nullptr},
      {"a document with NUL inside reads as cut there", local,
       std::string(R"({"services": [{"name": "drive", "host": "drive.nul.test"}]})") +
           std::string(1, '\0') + "garbage",
       "drive.nul.test"},
      {"a huge good document", local,
       [] {
         std::string text = R"({"services": [)";
         for (int i = 0; i < 20000; ++i)
           text += R"({"name": "service-)" + std::to_string(i) + R"(", "host": "h.test"}, )";
         return text + R"({"name": "drive", "host": "drive.huge.test"}]})";
       }(),
       "drive.huge.test"},
      {"a good document by \"/\"", slashes, document("drive.slashes.test"), "drive.slashes.test"},
      {"a good document by \"\\\"", withSeparators("\\"), document("drive.backslashes.test"),
       "drive.backslashes.test"},
      {"a good document by doubled separators", withSeparators("\\//\\"),
       document("drive.doubled.test"), "drive.doubled.test"},
      {"a good document by the path in upper case", upper, document("drive.upper.test"),
       "drive.upper.test"},
      {"a good document by the path with a trailing separator", local + "\\",
       document("drive.trailing.test"), nullptr},
      {"a good document by the path with a \".\" folder", dotted, document("drive.dotted.test"),
       nullptr},
      {"a good document by the path behind \"\\\\?\\\"", "\\\\?\\" + withSeparators("\\"),
       document("drive.prefixed.test"), nullptr},
      {"a good document by the file name alone", "local.json", document("drive.name.test"),
       nullptr},
      {"a good document by a megabyte path", megabyte('a'), document("drive.long.test"), nullptr},
      {"a good document by an invalid UTF-8 path", local + "\xff", document("drive.ff.test"),
       nullptr},
      // An empty list is a document too: the built-in one answers then.
      {"no service", local, R"({"services": []})", "drive.dazidu.cn"},
      {"a re-read of the file", local, "", "drive.loaded.test"},
  };

  std::string script = "url drive\n";
  std::string expected = "https://drive.loaded.test\n";
  std::string current = "drive.loaded.test";
  int row = 0;
  for (const Case& c : cases) {
    const std::string content = folder.file("content-" + std::to_string(row++));
    testsupport::writeFile(content, c.content);
    script += "refresh " + c.path + (c.content.empty() ? "" : " --content " + content) + "\n";
    script += "url drive\n";
    if (c.adopted != nullptr) current = c.adopted;
    expected += "https://" + current + "\n";
  }
  auto result = folder.batch(script);
  EXPECT_EQ(result.exitCode, 1) << "some rows name a file no source reads: " << result.err;

  // Row by row, so that a wrong answer names its row; the answers alone,
  // without the lines refresh prints.
  std::vector<std::string> got, want;
  for (const std::string* text : {&result.out, &expected}) {
    std::vector<std::string>& lines = text == &expected ? want : got;
    size_t start = 0;
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
      if (text->compare(start, 8, "https://") == 0) lines.push_back(text->substr(start, end - start));
  }
  ASSERT_EQ(got.size(), want.size()) << result.out << result.err;
  EXPECT_EQ(got[0], want[0]) << "before any refresh";
  for (size_t i = 1; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << cases[i - 1].what;
}

}  // namespace
}  // namespace e2e

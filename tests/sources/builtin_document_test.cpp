// The compiled-in document as the library holds it: its shape, its figures,
// and the build step that turns the JSON file into UTF-16.

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/text_convert.h"
#include "sources/builtin_documents.h"
#include "tests/support/host.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Counted in UTF-16 units, not bytes. The size check allows 3 percent either way, so 65330 to
// 69370 units pass; a larger change to the document needs a new figure here.
constexpr size_t kExpectedUnits = 67350;

// Gives an empty text when the map has no such entry. The fixture's SetUp then fails with a
// message of its own, and the round-trip test fails on the comparison.
WString compiledInText() {
  const auto& documents = kdms::builtInDocuments();
  const auto found = documents.find("domain_cn");
  return found == documents.end() ? WString() : WString(found->second);
}

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// less than 0x80.
bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Counts bytes, not characters, so a character that takes three bytes in UTF-8 adds three.
size_t nonAsciiBytes(const std::string& text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

// Member names of the root object in the order the text writes them; the
// parsed value keeps members sorted, so the order is read off the text.
std::vector<std::string> rootMemberOrder(const std::string& text) {
  // Walks the text once, tracking the nesting depth and whether the next string at depth 1 is a
  // member name. For {"a":{"b":1},"c":[2]} it returns a and c; "b" lies at depth 2 and is passed
  // over. The text must already be known as valid JSON with an object at its root, which SetUp
  // asserts.
  std::vector<std::string> names;
  int depth = 0;
  bool expectName = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A string is skipped as a whole, so that braces, brackets and commas inside it change neither
    // the depth nor the expected name.
    if (c == '"') {
      // A backslash takes the character after it along, so an escaped quote does not end the
      // string.
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (depth == 1 && expectName) names.push_back(text.substr(i + 1, end - i - 1));
      // The string after a name is its value; no further name is taken until a comma at depth 1.
      expectName = false;
      // This is the closing quote; the loop's own step moves past it. Stopping earlier would read
      // the quote as the start of another string.
      i = end;
    } else if (c == '{' || c == '[') {
      ++depth;
      expectName = depth == 1;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expectName = true;
    }
  }
  return names;
}

// Appends each member name and string value at any depth, a name before what it holds. Numbers,
// booleans and null add nothing.
void collectTexts(const Json::Value& value, std::vector<std::string>* texts) {
  if (value.isString()) {
    texts->push_back(value.asString());
  } else if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) {
      texts->push_back(name);
      collectTexts(value[name], texts);
    }
  } else if (value.isArray()) {
    for (const Json::Value& item : value) collectTexts(item, texts);
  }
}

class BuiltInDocumentTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests may rely on a text that
  // is not empty and a root that is an object.
  void SetUp() override {
    text_ = kdms::wideToUtf8(compiledInText());
    ASSERT_FALSE(text_.empty()) << "no compiled-in document under \"domain_cn\"";
    Json::Reader reader;
    ASSERT_TRUE(reader.parse(text_, root_)) << reader.getFormattedErrorMessages();
    ASSERT_TRUE(root_.isObject());
  }

  // Kept beside the parsed value because parsing loses the member order, the line breaks and the
  // raw bytes, which some tests check.
  std::string text_;
  Json::Value root_;
};

TEST_F(BuiltInDocumentTest, IsOneLineWithTheRootMembersInOrder) {
  const WString wide = compiledInText();
  EXPECT_NEAR(static_cast<double>(wide.size()), static_cast<double>(kExpectedUnits),
              kExpectedUnits * 0.03);
  // Only raw line breaks count. A break escaped inside a JSON string is a backslash and a letter,
  // and does not match.
  EXPECT_EQ(text_.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(text_.front(), '{');
  EXPECT_EQ(text_.back(), '}');

  const std::vector<std::string> expected = {"zoneGroups", "services", "version", "description",
                                             "applications"};
  // Comparing the whole list also catches a missing, added or repeated root member.
  EXPECT_EQ(rootMemberOrder(text_), expected);
  ASSERT_TRUE(root_["zoneGroups"].isArray());
  EXPECT_EQ(root_["zoneGroups"].size(), 0u);
}

TEST_F(BuiltInDocumentTest, EveryServiceHasOneDefaultRootServing) {
  const Json::Value& services = root_["services"];
  ASSERT_TRUE(services.isArray());
  EXPECT_EQ(services.size(), 465u);

  std::set<std::string> names;
  std::map<std::string, int> schemes;  // "" counts the addresses without one
  int ports = 0;
  int paths = 0;
  // The complete set of members an address may have, so that a misspelled optional one fails
  // instead of being counted as absent.
  const std::set<std::string> addressMembers = {"scheme", "host", "port", "path"};
  for (const Json::Value& service : services) {
    ASSERT_TRUE(service.isObject());
    ASSERT_TRUE(service["name"].isString());
    const std::string name = service["name"].asString();
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    // The set refuses a name it already holds, which is how a service listed twice is found.
    EXPECT_TRUE(names.insert(name).second) << "duplicate service";

    const Json::Value& servings = service["servings"];
    ASSERT_TRUE(servings.isArray());
    ASSERT_EQ(servings.size(), 1u);
    const Json::Value& serving = servings[0];
    EXPECT_EQ(serving["zoneGroup"], Json::Value("DEFAULT"));
    ASSERT_TRUE(serving["addresses"].isObject());
    // Member names are compared as a whole list, so another address beside ROOT fails as well.
    EXPECT_EQ(serving["addresses"].getMemberNames(), std::vector<std::string>{"ROOT"});

    const Json::Value& root = serving["addresses"]["ROOT"];
    ASSERT_TRUE(root.isObject());
    for (const std::string& member : root.getMemberNames())
      EXPECT_EQ(addressMembers.count(member), 1u) << member;
    ASSERT_TRUE(root["host"].isString());
    EXPECT_FALSE(root["host"].asString().empty());
    if (root.isMember("scheme")) {
      ASSERT_TRUE(root["scheme"].isString());
      ++schemes[root["scheme"].asString()];
    } else {
      ++schemes[""];
    }
    if (root.isMember("port")) {
      ++ports;
      // A fraction or a string here would be truncated or reject the document.
      const Json::ValueType type = root["port"].type();
      // Both halves are needed: isInt() alone would accept a value written as 443.0, and the type
      // alone would accept a number too large for an int.
      EXPECT_TRUE((type == Json::intValue || type == Json::uintValue) && root["port"].isInt());
    }
    if (root.isMember("path")) {
      ++paths;
      ASSERT_TRUE(root["path"].isString());
      // Searching backwards from position 0 can match only at the start, so the result is 0 just
      // when the path begins with a slash.
      EXPECT_EQ(root["path"].asString().rfind('/', 0), 0u) << root["path"].asString();
    }
  }
  // The counts add up to the 465 services asserted above (406 + 56 + 1 + 2), so adding or removing
  // a service means changing both.
  const std::map<std::string, int> expectedSchemes = {
      {"https", 406}, {"http", 56}, {"wss", 1}, {"", 2}};
  EXPECT_EQ(schemes, expectedSchemes);
  EXPECT_EQ(ports, 5);
  EXPECT_EQ(paths, 12);
  EXPECT_EQ(names.count("account"), 1u);
}

TEST_F(BuiltInDocumentTest, HasOneApplicationEntry) {
  const Json::Value& applications = root_["applications"];
  ASSERT_TRUE(applications.isArray());
  ASSERT_EQ(applications.size(), 1u);
  const Json::Value& application = applications[0];
  ASSERT_TRUE(application.isObject());

  ASSERT_TRUE(application["name"].isString());
  EXPECT_FALSE(application["name"].asString().empty());
  const Json::Value& services = application["services"];
  ASSERT_TRUE(services.isArray());
  // Three more than there are services. The entries are only checked to be strings, not to be
  // names from the services list.
  EXPECT_EQ(services.size(), 468u);
  for (const Json::Value& name : services) EXPECT_TRUE(name.isString());
  EXPECT_TRUE(application["cacheControl"].isIntegral());
  EXPECT_EQ(application["cacheControl"].asInt64(), 86400);
  EXPECT_TRUE(application["customservices"].isObject());
  EXPECT_EQ(application["customservices"].size(), 0u);
}

TEST_F(BuiltInDocumentTest, VersionIsTwelveDigitsAndOnlyTheDescriptionIsNonAscii) {
  ASSERT_TRUE(root_["version"].isString());
  const std::string version = root_["version"].asString();
  EXPECT_EQ(version.size(), 12u);
  EXPECT_EQ(version.find_first_not_of("0123456789"), std::string::npos) << version;

  ASSERT_TRUE(root_["description"].isString());
  const std::string description = root_["description"].asString();
  EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos);
  // Without this the checks below could pass on a document that has no non-ASCII text at all.
  EXPECT_FALSE(isAscii(description));

  // Member names and values alike; the raw byte count also catches
  // non-ASCII outside any text, such as in a comment.
  std::vector<std::string> texts;
  collectTexts(root_, &texts);
  size_t nonAsciiTexts = 0;
  for (const std::string& text : texts) {
    if (isAscii(text)) continue;
    ++nonAsciiTexts;
    EXPECT_EQ(text, description);
  }
  // Needed beside the comparison in the loop, which a second copy of the description would pass.
  EXPECT_EQ(nonAsciiTexts, 1u);
  EXPECT_EQ(nonAsciiBytes(text_), nonAsciiBytes(description));
}

// The compiled-in units, turned back into UTF-8, are the JSON file byte for
// byte: nothing lost, added or re-encoded on the way into the library.
TEST(BuiltInDocumentEmbedTest, CompiledInTextRoundTripsToTheSourceFile) {
  const std::string source =
      testsupport::readFile(std::string(DSVC_SOURCE_DIR) + "/sources/builtin_domain_cn.json");
  ASSERT_FALSE(source.empty());
  // Compared inside EXPECT_TRUE so that a mismatch prints the hint below and not two texts of some
  // 67000 characters each.
  EXPECT_TRUE(kdms::wideToUtf8(compiledInText()) == source)
      << "compiled-in text differs from the JSON file; rebuild or check embed_utf16";
}

// The build tool itself, run as the build runs it.
TEST(BuiltInDocumentEmbedTest, ToolEncodesValidUtf8AndRefusesTheRest) {
  const std::string tool = std::string(DSVC_BIN_DIR) + "/../tools/" + testsupport::exe("embed_utf16");
  struct Case {
    const char* label;
    std::string input;
    int exitCode;
    const char* units;  // expected initializer text on success
  };
  // Valid input becomes one unit per character, or two for a character outside the BMP. The
  // refused rows must all end with exit code 1, a message and no output file. The last row gives
  // its length because the literal would otherwise end at its zero byte.
  const Case cases[] = {
      {"ascii", "{}", 0, "0x007b, 0x007d,"},
      {"two- and three-byte", "\xC3\xA9\xE4\xB8\xAD", 0, "0x00e9, 0x4e2d,"},
      {"outside the BMP", "\xF0\x9F\x98\x80", 0, "0xd83d, 0xde00,"},
      {"overlong", "a\xC0\xAF", 1, nullptr},
      {"surrogate", "\xED\xA0\x80", 1, nullptr},
      {"truncated", "\xE4\xB8", 1, nullptr},
      {"stray continuation", "\x80", 1, nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{}", 1, nullptr},
      {"zero byte", std::string("{\0}", 3), 1, nullptr},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string input = dir.file("input.json");
    const std::string output = dir.file("output.cpp");
    // The cases share one output path. Without the removal, the file of an earlier good case would
    // look like output written for bad input.
    std::remove(output.c_str());
    testsupport::writeFile(input, c.input);
    const testsupport::ProcessResult result =
        testsupport::runProcess({tool, input, output, "kText"});
    // Stops here on a wrong exit code, as the checks below read an output file that only a
    // successful run is expected to leave.
    ASSERT_EQ(result.exitCode, c.exitCode) << result.err;
    if (c.units == nullptr) {
      EXPECT_FALSE(result.err.empty());
      EXPECT_FALSE(std::ifstream(output).good()) << "output written for bad input";
      continue;
    }
    const std::string generated = testsupport::readFile(output);
    EXPECT_NE(generated.find("#include \"platform/win32/win32.h\""), std::string::npos);
    EXPECT_NE(generated.find("extern const WCHAR kText[] = {"), std::string::npos);
    // The final zero ends the array; compiledInText() builds its string from the stored text
    // without giving a length.
    EXPECT_NE(generated.find(std::string(c.units) + "\n    0,\n};"), std::string::npos)
        << generated;
  }

  // Too few arguments end with 2, unlike unusable input, which ends with 1.
  EXPECT_EQ(testsupport::runProcess({tool, dir.file("input.json")}).exitCode, 2);

  // A wrong name, input or output: each its own exit code and message.
  testsupport::writeFile(dir.file("input.json"), "{}");
  // Exit code 2 stands for a bad argument and 1 for a file that cannot be read or created. The
  // input is valid in the rows that use it, so the name or the output folder is the only thing to
  // refuse.
  const struct {
    const char* label;
    std::vector<std::string> argv;
    int exitCode;
    const char* says;
  } refusals[] = {
      {"a name that begins with a digit", {tool, dir.file("input.json"), dir.file("out.cpp"), "9Text"},
       2, "'9Text' is not a C++ identifier"},
      {"a name with a dash", {tool, dir.file("input.json"), dir.file("out.cpp"), "k-Text"}, 2,
       "'k-Text' is not a C++ identifier"},
      {"no input", {tool, dir.file("missing.json"), dir.file("out.cpp"), "kText"}, 1, "cannot read"},
      {"no output folder", {tool, dir.file("input.json"), dir.file("none/out.cpp"), "kText"}, 1,
       "cannot create"},
  };
  for (const auto& r : refusals) {
    const testsupport::ProcessResult result = testsupport::runProcess(r.argv);
    EXPECT_EQ(result.exitCode, r.exitCode) << r.label << ": " << result.err;
    // Only a part of the message is looked for, so the tool may put other words around it.
    EXPECT_NE(result.err.find(r.says), std::string::npos) << r.label << ": " << result.err;
    // The encoding cases above write to output.cpp, so an out.cpp found here could only come from
    // one of these refused runs.
    EXPECT_FALSE(std::ifstream(dir.file("out.cpp")).good()) << r.label;
  }
}

}  // namespace

// The configuration center client as a program sees it: a probe program in
// a folder laid out like the suite's program folder, run as a second
// process so that each layout gets a fresh one-time load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/built_files.h"
#include "tests/support/host.h"
#include "tests/support/process.h"
#include "tests/support/test_program_folder.h"

namespace {

// "bad" holds a byte that is not UTF-8.
const char kSettings[] =
    "{\"switches\": {\"On\": true, \"Off\": false},\n"
    " \"values\": {\"Section\": {\"text\": \"h\\u00e9llo\", \"bad\": \"a\377b\",\n"
    "                          \"flag\": true, \"zero\": 0, \"word\": \"yes\"}}}";

struct Query {
  std::vector<std::string> args;
  std::string expected;
};

class ConfigCenterClient : public testing::Test {
 protected:
  enum class Hub { kNone, kFull, kUtf8Only };

  void SetUp() override { ASSERT_BUILT_FILES_KNOWN(); }

  // Both builds of the library are copied in under the one name optionhub.dll, so the program
  // meets either in the same place.
  void layOut(Hub hub, bool marker, const std::string& settings) {
    folder_.add(platformtest::kConfigProbe, testsupport::exe("config_probe"));
    if (hub == Hub::kFull) folder_.add(platformtest::kOptionHub, "optionhub.dll");
    if (hub == Hub::kUtf8Only) folder_.add(platformtest::kOptionHubUtf8Only, "optionhub.dll");
    if (marker) folder_.addMarker();
    folder_.writeSettings(settings);
  }

  // Runs every query in one process; each prints one line.
  void expectAnswers(const std::vector<Query>& queries) {
    // The queries are joined into one argument list: {"support", "On"} and {"value", "Section",
    // "text"} become support On value Section text. The expected lines are joined in the same
    // order.
    std::vector<std::string> args;
    std::string expected;
    for (const Query& query : queries) {
      args.insert(args.end(), query.args.begin(), query.args.end());
      expected += query.expected + "\n";
    }
    const testsupport::ProcessResult result = folder_.run(testsupport::exe("config_probe"), args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected);
  }

  testsupport::TestProgramFolder folder_;
};

TEST_F(ConfigCenterClient, AnswersFromTheCenter) {
  layOut(Hub::kFull, true, kSettings);
  // The last argument of valueok and bool is what ok holds beforehand. Here only a usable bool
  // raises it, as flag and zero do from 0 to 1; the word "yes" leaves it at 0. The byte 0xFF in
  // "bad" comes back as U+FFFD, written in octal because a hex escape would swallow the b after
  // it.
  expectAnswers({
      {{"support", "On"}, "1"},
      {{"support", "Off"}, "0"},
      {{"support", "Unset"}, "0"},
      {{"value", "Section", "text"}, "[h\xC3\xA9llo]"},
      {{"value", "Section", "bad"}, "[a\357\277\275b]"},
      {{"value", "Section", "missing"}, "[]"},
      {{"valueok", "Section", "text", "0"}, "[h\xC3\xA9llo] ok=0"},
      {{"valueok", "Section", "missing", "1"}, "[] ok=1"},
      {{"bool", "Section", "flag", "0"}, "1 ok=1"},
      {{"bool", "Section", "zero", "0"}, "0 ok=1"},
      {{"bool", "Section", "word", "0"}, "0 ok=0"},
      {{"bool", "Section", "missing", "1"}, "0 ok=1"},
  });
}

TEST_F(ConfigCenterClient, FallsBackToTheUtf8Exports) {
  layOut(Hub::kUtf8Only, true, kSettings);
  // Two answers differ from the full library's: the text with the invalid byte comes back empty
  // instead of repaired, and a missing value turns ok from 1 to 0.
  expectAnswers({
      {{"support", "On"}, "1"},
      {{"support", "Unset"}, "0"},
      {{"value", "Section", "text"}, "[h\xC3\xA9llo]"},
      {{"value", "Section", "bad"}, "[]"},
      {{"valueok", "Section", "text", "0"}, "[h\xC3\xA9llo] ok=0"},
      {{"valueok", "Section", "missing", "1"}, "[] ok=0"},
      {{"bool", "Section", "flag", "0"}, "1 ok=1"},
      {{"bool", "Section", "missing", "0"}, "0 ok=0"},
  });
}

// Without a center every switch is on, every value unset and every bool
// true with ok left alone.
const std::vector<Query> kNoCenterAnswers = {
    {{"support", "Off"}, "1"},
    {{"value", "Section", "text"}, "[]"},
    {{"valueok", "Section", "text", "1"}, "[] ok=0"},
    {{"bool", "Section", "zero", "0"}, "1 ok=0"},
    {{"bool", "Section", "zero", "1"}, "1 ok=1"},
};

// The settings hold Off as false, so its answer of 1 shows that they were not consulted.
TEST_F(ConfigCenterClient, MissingCenterGivesTheDefaults) {
  layOut(Hub::kNone, true, kSettings);
  expectAnswers(kNoCenterAnswers);
}

TEST_F(ConfigCenterClient, NoProgramFolderLoadsNothing) {
  layOut(Hub::kFull, false, kSettings);
  expectAnswers(kNoCenterAnswers);
}

TEST_F(ConfigCenterClient, BrokenSettingsSetNothing) {
  for (const std::string& broken :
       {std::string("{\"switches\": {\"On\": true}"), std::string("[true]"), std::string(""),
        std::string("\xEF\xBB\xBF") + kSettings}) {
    testsupport::TestProgramFolder folder;
    folder.add(platformtest::kConfigProbe, testsupport::exe("config_probe"));
    folder.add(platformtest::kOptionHub, "optionhub.dll");
    folder.addMarker();
    folder.writeSettings(broken);
    const testsupport::ProcessResult result = folder.run(
        testsupport::exe("config_probe"),
        {"support", "On", "value", "Section", "text", "bool", "Section", "flag", "0"});
    EXPECT_EQ(result.out, "0\n[]\n0 ok=0\n") << broken;
  }
}

TEST_F(ConfigCenterClient, MissingSettingsFileSetsNothing) {
  layOut(Hub::kFull, true, kSettings);
  // layOut always writes the settings, so the file has to be taken away afterwards.
  folder_.remove("optionhub.json");
  expectAnswers({
      {{"support", "On"}, "0"},
      {{"value", "Section", "text"}, "[]"},
      {{"bool", "Section", "flag", "1"}, "0 ok=1"},
  });
}

}  // namespace

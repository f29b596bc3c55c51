// The configuration center library itself, loaded in this process from a
// folder holding its own settings file.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/config_center/config_center_abi.h"
#include "platform/handles/scoped_module.h"
#include "platform/win32/win32.h"
#include "tests/platform/built_files.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/test_program_folder.h"

namespace {

// Copies the built library into a folder with its own settings file, loads it there and asks its
// exports for switches and values. A test calls load before any lookup, since that step writes the
// settings, opens the module and fills the export pointers the lookups go through. The settings
// below hold strings, numbers, booleans, null, a list and an object, so that the tests can check
// what each kind turns into. TearDown releases the module.
const char kSettings[] = R"({
  // comments are allowed
  "switches": {"On": true, "Off": false, "Text": "true", "One": 1},
  "values": {
    "Section": {
      "text": "hello", "unicode": "h\u00e9llo \u20ac \ud83d\ude00", "empty": "",
      "number": 42, "flag": true, "zero": 0, "nothing": null, "list": [1], "object": {}
    },
    "NotASection": 5
  }
})";

// A private copy of the library, so that each test reads its own settings.
class OptionHub : public testing::Test {
 protected:
  void SetUp() override { ASSERT_BUILT_FILES_KNOWN(); }

  void load(const std::string& settings) {
    const std::string library = folder_.add(platformtest::kOptionHub, "optionhub.dll");
    folder_.writeSettings(settings);
    module_.reset(LoadLibraryW(platformtest::windowsForm(library).c_str()));
    ASSERT_TRUE(module_);
    support_ = exportOf<ConfigSupportExport>("configSupport");
    value_ = exportOf<ConfigValueExport>("configValue");
    utf8Value_ = exportOf<ConfigValueUtf8Export>("value");
    boolValue_ = exportOf<ConfigBoolValueExport>("configBoolValue");
    ASSERT_TRUE(support_ && value_ && utf8Value_ && boolValue_);
  }

  template <typename Export>
  Export exportOf(const char* name) {
    return reinterpret_cast<Export>(reinterpret_cast<void (*)()>(GetProcAddress(module_.get(), name)));
  }

  // Turns a null answer into the marker "<null>", so that a missing value and an empty text stay
  // distinguishable in comparisons.
  WString wideValue(const char* section, const char* name) {
    const WCHAR* text = value_(section, name);
    return text ? WString(text) : WString(WIDE("<null>"));
  }

  std::string utf8Value(const char* section, const char* name) {
    const char* text = utf8Value_(section, name);
    return text ? std::string(text) : std::string("<null>");
  }

  testsupport::TestProgramFolder folder_;
  // Freed before its folder goes.
  kdms::ScopedModule module_;
  ConfigSupportExport support_ = nullptr;
  ConfigValueExport value_ = nullptr;
  ConfigValueUtf8Export utf8Value_ = nullptr;
  ConfigBoolValueExport boolValue_ = nullptr;
};

TEST_F(OptionHub, OnlyATrueSwitchIsOn) {
  load(kSettings);
  EXPECT_TRUE(support_("On"));
  // Neither the string "true" nor the number 1 counts as on, and "on" shows that keys are matched
  // by case.
  for (const char* key : {"Off", "Text", "One", "Missing", "on", ""})
    EXPECT_FALSE(support_(key)) << key;
  EXPECT_FALSE(support_(nullptr));
}

TEST_F(OptionHub, ValuesComeAsTextInBothForms) {
  load(kSettings);
  // Numbers and booleans come back as their JSON text. In "unicode" the escaped pair d83d de00 is
  // the single character U+1F600, four bytes in UTF-8.
  const struct {
    const char* name;
    const char* utf8;
    WString wide;
  } cases[] = {
      {"text", "hello", WIDE("hello")},
      {"unicode", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80",
       WIDE("h\u00E9llo \u20AC \U0001F600")},
      {"empty", "", WIDE("")},
      {"number", "42", WIDE("42")},
      {"flag", "true", WIDE("true")},
      {"nothing", "<null>", WIDE("<null>")},
      {"list", "<null>", WIDE("<null>")},
      {"object", "<null>", WIDE("<null>")},
      {"missing", "<null>", WIDE("<null>")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8Value("Section", c.name), c.utf8) << c.name;
    EXPECT_EQ(wideValue("Section", c.name), c.wide) << c.name;
  }
  EXPECT_EQ(utf8Value("NotASection", "x"), "<null>");
  EXPECT_EQ(utf8Value("Missing", "text"), "<null>");
  EXPECT_EQ(value_(nullptr, "text"), nullptr);
  EXPECT_EQ(utf8Value_("Section", nullptr), nullptr);
}

TEST_F(OptionHub, ReturnedTextsStayPut) {
  load(kSettings);
  const WCHAR* first = value_("Section", "text");
  const char* firstUtf8 = utf8Value_("Section", "text");
  // Another lookup in between would overwrite the first text if all answers shared one buffer. The
  // checks below compare pointers, not characters.
  value_("Section", "unicode");
  EXPECT_EQ(value_("Section", "text"), first);
  EXPECT_EQ(utf8Value_("Section", "text"), firstUtf8);
}

TEST_F(OptionHub, BoolValuesSetOkOnlyWhenPresent) {
  load(kSettings);
  // A number is true unless it is zero, so 42 gives true and 0 gives false with ok set. The string
  // "hello" is there but has no boolean form, so ok stays untouched as for a missing name.
  const struct {
    const char* name;
    bool result;
    bool ok;
  } cases[] = {
      {"flag", true, true},   {"zero", false, true},     {"number", true, true},
      {"text", false, false}, {"nothing", false, false}, {"missing", false, false},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(boolValue_("Section", c.name, &ok), c.result) << c.name;
    EXPECT_EQ(ok, c.ok) << c.name;
    ok = true;
    boolValue_("Section", c.name, &ok);
    EXPECT_TRUE(ok) << c.name << ": ok must never be cleared";
  }
  EXPECT_TRUE(boolValue_("Section", "flag", nullptr));
}

TEST_F(OptionHub, ReadsItsSettingsAsJsonReaderDoes) {
  // Text after the closing brace of the root object does not spoil the settings.
  load("{\"switches\": {\"On\": true}} and then some text");
  EXPECT_TRUE(support_("On"));
}

TEST_F(OptionHub, BrokenSettingsSetNothing) {
  load("\xEF\xBB\xBF{\"switches\": {\"On\": true}}");  // Json::Reader does not skip a BOM
  EXPECT_FALSE(support_("On"));
}

TEST_F(OptionHub, FirstCallsFromManyThreadsAgree) {
  load(kSettings);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element without a lock and nothing
  // is moved under them.
  std::vector<const WCHAR*> seen(8, nullptr);
  std::atomic<bool> go{false};
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is shared by
    // reference.
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = value_("Section", "text");
    });
  }
  // Releases the waiting threads together, so that their first lookups are likely to overlap.
  go = true;
  for (std::thread& thread : threads) thread.join();
  // Without this check eight null answers would also count as agreement.
  ASSERT_NE(seen[0], nullptr);
  for (const WCHAR* text : seen) EXPECT_EQ(text, seen[0]);
}

}  // namespace

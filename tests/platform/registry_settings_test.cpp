// The manager's values and the installation values, read from a registry
// the tests write: which key and value a name and a user id select, which
// types count, which view wins, and where the user's hive gives way to the
// machine's.
#include "platform/registry/registry_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/text_convert.h"
#include "tests/platform/registry_values.h"
#include "tests/support/host.h"
#include "tests/support/process.h"
#include "tests/support/registry_sandbox.h"

namespace {

using kdms::readDomainMgrValue;
using kdms::readUserOrMachineText;
using registrytest::Bytes;
using registrytest::dwordBytes;
using registrytest::setText;
using registrytest::setValue;
using registrytest::textBytes;

// Checks which text readDomainMgrValue and readUserOrMachineText return for values the tests have
// just written. Each test writes through setText, setValue or a second process, then reads through
// the function under test and compares the result with an expected text. A value that is missing
// or not accepted comes back as an empty text, without a status, so the tables use telling texts
// where the source of a value matters. The sandbox is a member of the base fixture, so it exists
// before SetUp or a test body touches the registry.
const WString kManagerKey = WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr");
const WString kInstallKey = WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common");

// An empty subkey gives the manager's key itself, without a trailing backslash. Otherwise one
// backslash joins the two: "CfgSign" gives a path ending in DomainMgr\CfgSign.
WString below(const WString& subkey) {
  return subkey.empty() ? kManagerKey : kManagerKey + WIDE("\\") + subkey;
}

// GoogleTest constructs a fixture object for each test, so each test gets a sandbox object of its
// own.
class RegistrySettings : public ::testing::Test {
 protected:
  testsupport::RegistrySandbox sandbox;
};

TEST_F(RegistrySettings, NameAndUserIdSelectTheKeyAndTheValue) {
  // Every value holds the place it was written to, so a read shows which
  // place the name and user id chose.
  struct Place {
    const WCHAR* subkey;  // below the manager's key
    const WCHAR* value;
  };
  // Some places are there to be passed over. The keys "-1", "+7" and the long run of digits all
  // hold userRegionDomainParamsInfo, yet the cases below expect the manager's own value for those
  // ids; if such a key were chosen by mistake, the text read would name it.
  const Place places[] = {
      {WIDE(""), WIDE("UsingUserId")},
      {WIDE(""), WIDE("userRegionDomainParamsInfo")},
      {WIDE(""), WIDE("x")},
      {WIDE(""), WIDE("")},
      {WIDE("CfgSign"), WIDE("")},
      {WIDE("a\\b"), WIDE("c")},
      {WIDE("CfgSign"), WIDE("online_5d41402a.cfg")},
      {WIDE("a/b"), WIDE("c")},
      {WIDE("12345"), WIDE("userRegionDomainParamsInfo")},
      {WIDE("12345\\CfgSign"), WIDE("f.cfg")},
      {WIDE("12ab"), WIDE("userRegionDomainParamsInfo")},
      {WIDE(" 42"), WIDE("userRegionDomainParamsInfo")},
      {WIDE("-1"), WIDE("userRegionDomainParamsInfo")},
      {WIDE("+7"), WIDE("userRegionDomainParamsInfo")},
      {WIDE("99999999999999999999999"), WIDE("userRegionDomainParamsInfo")},
  };
  for (const Place& place : places) {
    // The bar occurs in none of the names, so the text can be split in one way only: "a/b|c" is
    // value c in the key "a/b".
    const WString where = WString(place.subkey) + WIDE("|") + place.value;
    ASSERT_EQ(setText(HKEY_CURRENT_USER, below(place.subkey), place.value, where), ERROR_SUCCESS);
  }

  struct Case {
    const char* name;
    const char* userId;
    const char* expected;  // the place read, or "" for nothing
  };
  // The last slash or backslash splits a name: "a/b/c" reads value c in the key "a/b". An empty
  // value name reads nothing, although default values are written in CfgSign and the manager's
  // key. An accepted id adds its text, not its number, as a key level: "12ab" selects 12ab and "
  // 42" keeps its space. Ids such as "0", "abc", "-1" and the overlong one add no level.
  // UsingUserId with id 12345 reads nothing, since a missing value below the user's key does not
  // fall back to the manager's.
  const Case cases[] = {
      {"UsingUserId", "", "|UsingUserId"},
      {"usingUSERid", "", "|UsingUserId"},
      {"CfgSign/online_5d41402a.cfg", "", "CfgSign|online_5d41402a.cfg"},
      {"CfgSign\\online_5d41402a.cfg", "", "CfgSign|online_5d41402a.cfg"},
      {"cfgsign/ONLINE_5D41402A.CFG", "", "CfgSign|online_5d41402a.cfg"},
      {"CfgSign/", "", ""},
      {"/x", "", "|x"},
      {"\\x", "", "|x"},
      {"a/b/c", "", "a/b|c"},
      {"a/b\\c", "", "a/b|c"},
      {"a\\b/c", "", "a\\b|c"},
      {"userRegionDomainParamsInfo", "12345", "12345|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", "0", "|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", "000", "|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", "abc", "|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", "a12345", "|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", "99999999999999999999999", "|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", "12ab", "12ab|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", " 42", " 42|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", "-1", "|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", "+7", "|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", " -5", "|userRegionDomainParamsInfo"},
      {"userRegionDomainParamsInfo", "", "|userRegionDomainParamsInfo"},
      {"CfgSign/f.cfg", "12345", "12345\\CfgSign|f.cfg"},
      {"UsingUserId", "12345", ""},
      {"NotWritten", "", ""},
      {"", "", ""},
      {"", "12345", ""},
  };
  // A mismatch does not stop the loop, so one run shows every failing row. The writes above are
  // fatal on failure, because no read means anything without them.
  for (const Case& c : cases)
    EXPECT_EQ(readDomainMgrValue(c.name, c.userId), c.expected)
        << "name \"" << c.name << "\", user id \"" << c.userId << "\"";
}

TEST_F(RegistrySettings, OnlyTextTypesCountAndTextsAreReadAsStored) {
  struct Case {
    const char* what;
    DWORD type;
    Bytes data;
    std::string expected;
  };
  // The text ends at the first zero unit or at the end of the data, whichever comes first: "ab", a
  // zero and "cd" give "ab", while "abc" without a terminator stays whole. The result is UTF-8, so
  // U+4E2D comes back as e4 b8 ad. An empty expectation covers both an empty text and a refused
  // type, which the caller can't tell apart.
  const Case cases[] = {
      {"REG_SZ", REG_SZ, textBytes(WIDE("1")), "1"},
      {"REG_SZ beyond ASCII", REG_SZ, textBytes(WIDE("\u4e2d\u6587")), "\xe4\xb8\xad\xe6\x96\x87"},
      {"REG_EXPAND_SZ, unexpanded", REG_EXPAND_SZ, textBytes(WIDE("%APPDATA%\\x")), "%APPDATA%\\x"},
      {"REG_SZ without a terminator", REG_SZ, textBytes(WIDE("abc"), false), "abc"},
      {"REG_SZ cut at an inner zero", REG_SZ, textBytes(WIDE("ab") + WString(1, 0) + WIDE("cd")),
       "ab"},
      {"REG_SZ of the terminator alone", REG_SZ, textBytes(WIDE("")), ""},
      {"REG_SZ of no bytes", REG_SZ, Bytes{}, ""},
      {"REG_DWORD", REG_DWORD, dwordBytes(1), ""},
      {"REG_BINARY holding text", REG_BINARY, textBytes(WIDE("1")), ""},
      {"REG_MULTI_SZ", REG_MULTI_SZ, textBytes(WIDE("a") + WString(1, 0) + WIDE("b")), ""},
  };
  for (const Case& c : cases) {
    // All rows write the same value, so each one replaces the type and the data of the row before.
    ASSERT_EQ(setValue(HKEY_CURRENT_USER, kManagerKey, WIDE("Typed"), c.type, c.data),
              ERROR_SUCCESS)
        << c.what;
    EXPECT_EQ(readDomainMgrValue("Typed", ""), c.expected) << c.what;
  }
}

// A result kept from an earlier call would show at each step: as an empty text after the first
// write, as "first" after the second, or as "second" after the deletion.
TEST_F(RegistrySettings, AValueWrittenByAnotherProcessIsReadAtTheNextCall) {
  auto domainctl = [](std::vector<std::string> args) {
    // Callers pass only the subcommand and its arguments; the program's path has to come first.
    // The vector is taken by value, so the insertion changes a copy.
    args.insert(args.begin(), registrytest::domainctlPath());
    return testsupport::runProcess(args);
  };
  // The same path as kManagerKey, in narrow characters for the command line. The two must be
  // changed together, or the other process writes where the reads don't look.
  const std::string key = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";
  EXPECT_EQ(readDomainMgrValue("OnlineConfigRequestParams", ""), "");
  for (const char* text : {"first", "second"}) {
    auto wrote = domainctl({"reg", "set", "HKCU", key, "OnlineConfigRequestParams", text});
    // Checked before the read, so a failed command is not mistaken for a stale value.
    ASSERT_EQ(wrote.exitCode, 0) << wrote.err;
    EXPECT_EQ(readDomainMgrValue("OnlineConfigRequestParams", ""), text);
  }
  auto removed = domainctl({"reg", "delete", "HKCU", key, "OnlineConfigRequestParams"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_EQ(readDomainMgrValue("OnlineConfigRequestParams", ""), "");
}

// Adds an open user hive to the sandbox. As a member of the derived class, userHive is destroyed
// before the sandbox of the base.
class UserOrMachineText : public RegistrySettings {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body, so read() is not called with
  // a hive that failed to open.
  void SetUp() override { ASSERT_EQ(userHive.openCurrentUser(KEY_READ), ERROR_SUCCESS); }
  WString read(const WCHAR* valueName) {
    return readUserOrMachineText(userHive.get(), kInstallKey, valueName);
  }
  kdms::RegKey userHive;
};

TEST_F(UserOrMachineText, TheUsersValueComesFirstThenTheMachines) {
  // The two sides of the length limit. With its terminator the longer text takes 261 units and the
  // shorter one 260. The row of 260 unterminated units has as many bytes as the 259 with a
  // terminator and still reads as nothing, so the length of the text decides, not the size of the
  // data.
  const WString longest(259, u'x');
  const WString tooLong(260, u'x');
  struct Case {
    const char* what;
    const WCHAR* name;
    Bytes user;  // empty: not written
    DWORD userType;
    Bytes machine;
    WString expected;
  };
  const Case cases[] = {
      {"user only", WIDE("A"), textBytes(WIDE("u")), REG_SZ, {}, WIDE("u")},
      {"both: the user's", WIDE("B"), textBytes(WIDE("u")), REG_SZ, textBytes(WIDE("m")), WIDE("u")},
      {"machine only", WIDE("C"), {}, REG_SZ, textBytes(WIDE("m")), WIDE("m")},
      {"empty user text", WIDE("D"), textBytes(WIDE("")), REG_SZ, textBytes(WIDE("m")), WIDE("m")},
      {"user REG_DWORD", WIDE("E"), dwordBytes(7), REG_DWORD, textBytes(WIDE("m")), WIDE("m")},
      {"user REG_EXPAND_SZ", WIDE("F"), textBytes(WIDE("%X%")), REG_EXPAND_SZ, {}, WIDE("%X%")},
      {"259 units", WIDE("G"), textBytes(longest), REG_SZ, {}, longest},
      {"260 units", WIDE("H"), textBytes(tooLong), REG_SZ, {}, WString()},
      {"260 units, unterminated", WIDE("I"), textBytes(tooLong, false), REG_SZ, {}, WString()},
      {"user too long", WIDE("J"), textBytes(tooLong), REG_SZ, textBytes(WIDE("m")), WIDE("m")},
      {"neither", WIDE("K"), {}, REG_SZ, {}, WString()},
  };
  // Each row has a value name of its own, so all of them can be written before the first read
  // without disturbing one another.
  for (const Case& c : cases) {
    if (!c.user.empty()) {
      ASSERT_EQ(setValue(HKEY_CURRENT_USER, kInstallKey, c.name, c.userType, c.user),
                ERROR_SUCCESS)
          << c.what;
    }
    if (!c.machine.empty()) {
      ASSERT_EQ(setValue(HKEY_LOCAL_MACHINE, kInstallKey, c.name, REG_SZ, c.machine),
                ERROR_SUCCESS)
          << c.what;
    }
  }
  for (const Case& c : cases) EXPECT_EQ(read(c.name), c.expected) << c.what;
}

TEST_F(UserOrMachineText, WithoutAUserHiveOnlyTheMachineIsRead) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kInstallKey, WIDE("InstallRoot"), WIDE("u")),
            ERROR_SUCCESS);
  // Only the user's value exists at this point. An empty result shows that a null hive is not
  // replaced by HKEY_CURRENT_USER.
  EXPECT_EQ(readUserOrMachineText(nullptr, kInstallKey, WIDE("InstallRoot")), WString());
  ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kInstallKey, WIDE("InstallRoot"), WIDE("m")),
            ERROR_SUCCESS);
  EXPECT_EQ(readUserOrMachineText(nullptr, kInstallKey, WIDE("InstallRoot")), WIDE("m"));
}

TEST_F(UserOrMachineText, The64BitViewIsReadFirstThenTheDefaultOne) {
  // Each case in a key of its own: a view is tried as a whole key.
  struct Case {
    const char* what;
    const WCHAR* key;
    const WCHAR* in64;  // null: not written
    const WCHAR* in32;
    const WCHAR* expected;
  };
  const Case cases[] = {
      {"both views", WIDE("Software\\Veltrano\\Both"), WIDE("64"), WIDE("32"), WIDE("64")},
      {"32-bit view only", WIDE("Software\\Veltrano\\Only32"), nullptr, WIDE("32"), WIDE("32")},
      {"64-bit view only", WIDE("Software\\Veltrano\\Only64"), WIDE("64"), nullptr, WIDE("64")},
  };
  for (const Case& c : cases) {
    if (c.in64 != nullptr) {
      ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, c.key, WIDE("v"), c.in64, KEY_WOW64_64KEY),
                ERROR_SUCCESS);
    }
    if (c.in32 != nullptr) {
      ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, c.key, WIDE("v"), c.in32, KEY_WOW64_32KEY),
                ERROR_SUCCESS);
    }
  }
  for (const Case& c : cases) {
    // Only the row that writes both views needs them to be separate: in a single view the later
    // "32" would replace "64". The other rows write one text and expect it back, so they run on
    // such a host too.
    if (c.in64 != nullptr && c.in32 != nullptr &&
        testsupport::knownWineGap(registrytest::kOneViewGap))
      continue;
    EXPECT_EQ(readUserOrMachineText(nullptr, c.key, WIDE("v")), c.expected) << c.what;
  }
}

TEST_F(UserOrMachineText, AKeyOfThe64BitViewWithoutTheValueDoesNotFallBack) {
  // With a single view both writes below would land in one key, and v would be found there.
  if (testsupport::knownWineGap(registrytest::kOneViewGap)) return;
  const WString key = WIDE("Software\\Veltrano\\Split");
  ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, key, WIDE("v"), WIDE("32"), KEY_WOW64_32KEY),
            ERROR_SUCCESS);
  // Writing another value is what creates the key in the 64-bit view. Since the key opens there,
  // its lack of v settles the result, and the "32" of the other view is not returned.
  ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, key, WIDE("other"), WIDE("64"), KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  EXPECT_EQ(readUserOrMachineText(nullptr, key, WIDE("v")), WString());
}

}  // namespace

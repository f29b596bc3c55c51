// domainctl reg: what it writes, prints and answers, each call a process
// of its own against a registry of the test's own.
#include <gtest/gtest.h>

#include "tests/e2e/program_folder.h"
#include "tests/platform/registry_values.h"
#include "tests/support/host.h"
#include "tests/support/registry_sandbox.h"

namespace e2e {
namespace {

// Drives domainctl reg, and account sign-in and sign-out, and checks the exit code, the printed
// text and what later calls read back. A value is mostly written by one process and read by
// another, so it has to be in the registry itself. Calls that may fail go through reg(), which
// returns the whole result; calls that must succeed go through ok(), which builds on reg() and
// returns the printed text. Exit 1 stands for something absent and 2 for a wrong call.
const std::string kKey = "Software\\Veltrano\\RegCommand";

class DomainctlReg : public ::testing::Test {
 protected:
  // Taken by value, so that "reg" can be put in front without touching the caller's list: {"get",
  // "HKCU"} runs as domainctl reg get HKCU, and an empty list as plain domainctl reg.
  testsupport::ProcessResult reg(std::vector<std::string> args) const {
    args.insert(args.begin(), "reg");
    return folder.domainctl(args);
  }
  // Runs a call that must succeed and returns what it printed.
  std::string ok(const std::vector<std::string>& args) const {
    // A failure is recorded and the test goes on with whatever was printed; ASSERT_EQ cannot be
    // used in a function that returns a value. The list must not be empty, as the message names
    // args[0].
    auto result = reg(args);
    EXPECT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
    return result.out;
  }
  // Declared before the folder, so it is set up first and taken down last.
  testsupport::RegistrySandbox sandbox;
  ProgramFolder folder;
};

TEST_F(DomainctlReg, GetPrintsWhatSetStored) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* data;
    const char* printed;
  };
  // get ends what it prints with a line end, which is why empty text gives "\n". A REG_DWORD may
  // be set in either base and is printed in decimal: 0x10 comes back as 16. 4294967295 is 2^32 -
  // 1, the largest it can hold.
  const Case cases[] = {
      {"REG_SZ by default", {}, "hello world", "hello world\n"},
      {"REG_SZ", {"--type", "REG_SZ"}, "\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87\n"},
      {"REG_SZ beyond U+7FFF", {}, "\xea\xb0\x80\xef\xbd\xb1", "\xea\xb0\x80\xef\xbd\xb1\n"},
      {"REG_EXPAND_SZ, unexpanded", {"--type", "REG_EXPAND_SZ"}, "%APPDATA%\\x", "%APPDATA%\\x\n"},
      {"REG_DWORD in decimal", {"--type", "REG_DWORD"}, "4294967295", "4294967295\n"},
      {"REG_DWORD in hexadecimal", {"--type", "REG_DWORD"}, "0x10", "16\n"},
      {"empty text", {}, "", "\n"},
      {"a text starting with one dash", {}, "-x", "-x\n"},
  };
  for (const Case& c : cases) {
    // Each case writes the same value again, so both the data and the type of the case before must
    // be replaced.
    std::vector<std::string> set = {"set", "HKCU", kKey, "Value", c.data};
    set.insert(set.end(), c.options.begin(), c.options.end());
    ok(set);
    // Asked for as "value" though stored as "Value": registry names do not depend on case.
    EXPECT_EQ(ok({"get", "HKCU", kKey, "value"}), c.printed) << c.what;
  }
}

// Values of the types reg set does not write, as another program stores
// them: named by their type, their data as hexadecimal bytes in order.
TEST_F(DomainctlReg, OtherTypesAreShownAsHexadecimalBytes) {
  // Short and Tall are REG_DWORD values of 2 and 8 bytes instead of 4. They hold no proper number,
  // so their bytes are shown: 0x10, 0x20 prints as 1020, not in decimal.
  const WString key = kdms::utf8ToWide(kKey + "\\Other");
  struct Case {
    const char* name;
    DWORD type;
    registrytest::Bytes data;
    const char* listed;
  } cases[] = {
      {"Bin", REG_BINARY, {0x01, 0xab, 0xf0}, "Bin\tREG_BINARY\t01abf0\n"},
      {"Multi", REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0}, "Multi\tREG_MULTI_SZ\t610000000000\n"},
      {"Quad", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}, "Quad\tREG_QWORD\t0102030405060708\n"},
      {"Short", REG_DWORD, {0x10, 0x20}, "Short\tREG_DWORD\t1020\n"},
      // (Named in the order of their making, as Wine lists them by name.)
      {"Tall", REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}, "Tall\tREG_DWORD\t0100000000000000\n"},
      {"Void", REG_NONE, {0xaa, 0x05}, "Void\tREG_NONE\taa05\n"},
  };
  std::string listed;
  for (const Case& c : cases) {
    // Written straight to the registry, because reg set refuses types such as REG_BINARY.
    ASSERT_EQ(registrytest::setValue(HKEY_CURRENT_USER, key, kdms::utf8ToWide(c.name), c.type, c.data),
              ERROR_SUCCESS);
    const std::string line = c.listed;
    // get prints the part after the last tab of the line that list prints: of
    // "Bin\tREG_BINARY\t01abf0\n" that is "01abf0\n".
    EXPECT_EQ(ok({"get", "HKCU", kKey + "\\Other", c.name}), line.substr(line.rfind('\t') + 1))
        << c.name;
    listed += line;
  }
  // Compared as a whole, so a missing, extra or misplaced line fails. The cases must therefore
  // stay in the order in which list shows them.
  EXPECT_EQ(ok({"list", "HKCU", kKey + "\\Other"}), listed);
}

TEST_F(DomainctlReg, AnAbsentValueOrKeyExitsWithOne) {
  // Makes the key and one value, so that a call below misses just its value name, its key or its
  // root: HKLM has no such key, because this one goes to HKCU.
  ok({"set", "HKCU", kKey, "Here", "x"});
  const std::vector<std::vector<std::string>> absent = {
      {"get", "HKCU", kKey, "Missing"},
      {"get", "HKCU", kKey + "\\Missing", "Here"},
      {"get", "HKLM", kKey, "Here"},
      {"delete", "HKCU", kKey, "Missing"},
      {"delete", "HKCU", kKey + "\\Missing"},
      {"list", "HKCU", kKey + "\\Missing"},
  };
  for (const auto& args : absent) {
    auto result = reg(args);
    EXPECT_EQ(result.exitCode, 1) << args[0] << " " << args[2];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_NE(result.err.find("not found"), std::string::npos) << args[0] << ": " << result.err;
  }
}

TEST_F(DomainctlReg, ViewsOfTheMachinesSoftwareKeyAreDistinct) {
  // The checks need two separate views. In a registry with a single one, the second set would
  // overwrite the first, so the test ends here where that gap is known.
  if (testsupport::knownWineGap(registrytest::kOneViewGap)) return;
  ok({"set", "HKLM", kKey, "v", "in 64", "--view", "64"});
  ok({"set", "HKLM", kKey, "v", "in 32", "--view", "32"});
  EXPECT_EQ(ok({"get", "HKLM", kKey, "v", "--view", "64"}), "in 64\n");
  EXPECT_EQ(ok({"get", "HKLM", kKey, "v", "--view", "32"}), "in 32\n");
  EXPECT_EQ(ok({"get", "HKLM", kKey, "v"}), "in 32\n") << "the default view is the 32-bit one";
  // Deletes the key in one view only; the 32-bit view must still answer afterwards.
  ok({"delete", "HKLM", kKey, "--view", "64"});
  EXPECT_EQ(reg({"get", "HKLM", kKey, "v", "--view", "64"}).exitCode, 1);
  EXPECT_EQ(ok({"get", "HKLM", kKey, "v", "--view", "32"}), "in 32\n");
}

TEST_F(DomainctlReg, ListShowsSubkeysThenValues) {
  // Setting a value makes the missing keys on its path, so this one call creates both kKey and
  // Sub.
  ok({"set", "HKCU", kKey + "\\Sub", "x", "1"});
  ok({"set", "HKCU", kKey, "Text", "a b"});
  ok({"set", "HKCU", kKey, "Number", "7", "--type", "REG_DWORD"});
  ok({"set", "HKCU", kKey, "Expand", "%TEMP%", "--type", "REG_EXPAND_SZ"});
  const std::string listed = ok({"list", "HKCU", kKey});
  EXPECT_NE(listed.find("Expand\tREG_EXPAND_SZ\t%TEMP%\n"), std::string::npos) << listed;
  // Position 0 means that the subkey, marked by its trailing backslash, comes before the values.
  // The values are merely searched for, so their order among themselves is left open.
  EXPECT_EQ(listed.find("Sub\\\n"), 0u) << listed;
  EXPECT_NE(listed.find("Text\tREG_SZ\ta b\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Number\tREG_DWORD\t7\n"), std::string::npos) << listed;
  EXPECT_EQ(ok({"list", "HKCU", kKey + "\\Sub"}), "x\tREG_SZ\t1\n");
}

TEST_F(DomainctlReg, DeleteRemovesAValueOrAKeyWithAllBelowIt) {
  ok({"set", "HKCU", kKey + "\\A\\B", "x", "1"});
  ok({"set", "HKCU", kKey + "\\A", "y", "2"});
  ok({"set", "HKCU", kKey, "z", "3"});
  // With a value name, delete removes that value and leaves the key and its subkeys, as the read
  // of A\B below shows. "Y" matches "y".
  ok({"delete", "HKCU", kKey + "\\A", "Y"});
  EXPECT_EQ(reg({"get", "HKCU", kKey + "\\A", "y"}).exitCode, 1);
  EXPECT_EQ(ok({"get", "HKCU", kKey + "\\A\\B", "x"}), "1\n");
  // Without a value name, delete removes the key itself and B below it, again whatever the case of
  // the letters. The value z in the parent must survive.
  ok({"delete", "HKCU", kKey + "\\a"});
  EXPECT_EQ(reg({"list", "HKCU", kKey + "\\A"}).exitCode, 1);
  EXPECT_EQ(ok({"list", "HKCU", kKey}), "z\tREG_SZ\t3\n");
}

TEST_F(DomainctlReg, WrongCallsExitWithTwoAndUsage) {
  // Numbers are taken strictly: a sign, a leading space or trailing letters are refused, and so is
  // 4294967296, one more than a REG_DWORD holds. An option of another action counts as wrong too,
  // such as --type with get.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"put", "HKCU", kKey, "v", "d"},
      {"set", "HKCR", kKey, "v", "d"},
      {"set", "HKCU", kKey, "v"},
      {"set", "HKCU", kKey, "v", "d", "extra"},
      {"set", "HKCU", "", "v", "d"},
      {"set", "HKCU", kKey, "v", "d", "--type", "REG_BINARY"},
      {"set", "HKCU", kKey, "v", "d", "--type"},
      {"set", "HKCU", kKey, "v", "12x", "--type", "REG_DWORD"},
      {"set", "HKCU", kKey, "v", "4294967296", "--type", "REG_DWORD"},
      {"set", "HKCU", kKey, "v", "-1", "--type", "REG_DWORD"},
      {"set", "HKCU", kKey, "v", "+1", "--type", "REG_DWORD"},
      {"set", "HKCU", kKey, "v", " 1", "--type", "REG_DWORD"},
      {"set", "HKCU", kKey, "v", "d", "--view", "16"},
      {"set", "HKCU", kKey, "v", "d", "--colour", "red"},
      {"get", "HKCU", kKey},
      {"get", "HKCU", kKey, "v", "--type", "REG_SZ"},
      {"delete", "HKCU"},
      {"delete", "HKCU", kKey, "v", "w"},
      {"list", "HKCU", kKey, "v"},
  };
  for (const auto& args : wrong) {
    auto result = reg(args);
    std::string call;
    for (const std::string& arg : args) call += arg + " ";
    EXPECT_EQ(result.exitCode, 2) << call;
    EXPECT_NE(result.err.find("usage"), std::string::npos) << call << ": " << result.err;
  }
  // list exits 1 for a key that does not exist, so none of the refused set calls may have created
  // kKey.
  EXPECT_EQ(reg({"list", "HKCU", kKey}).exitCode, 1) << "nothing was written by the wrong calls";
}

// account sign-in writes the user's two records (only the ids given) and
// names the user; sign-out takes the name away and keeps the records.
TEST_F(DomainctlReg, AccountSignInWritesTheUsersRecordsAndSignOutForgetsTheUser) {
  // Where account keeps the current user; the records of a user lie in a subkey named by the user
  // id, such as ...\DomainMgr\1001.
  const std::string manager = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";
  struct Case {
    std::vector<std::string> signIn;
    std::string user;
    std::string record;
  } cases[] = {
      {{"1001", "--coa", "77", "--company", "5"}, "1001",
       R"({"coa_id":"77","company_id":"5","user_id":"1001"})"},
      {{"--company", "6", "1002"}, "1002", R"({"company_id":"6","user_id":"1002"})"},
      {{"1003"}, "1003", R"({"user_id":"1003"})"},
  };
  // The second case puts its option before the user id, so the order is free. No sign-out comes
  // between the cases: each sign-in must replace the user of the one before.
  for (const Case& c : cases) {
    std::vector<std::string> call = {"account", "sign-in"};
    call.insert(call.end(), c.signIn.begin(), c.signIn.end());
    const testsupport::ProcessResult signedIn = folder.domainctl(call);
    EXPECT_EQ(signedIn.exitCode, 0) << c.user << ": " << signedIn.err;
    EXPECT_EQ(signedIn.out, "");
    EXPECT_EQ(ok({"get", "HKCU", manager, "UsingUserId"}), c.user + "\n");
    // Both records hold the same text, with just the ids that were given: for 1003 that is the
    // user_id alone.
    for (const char* record : {"userCustomDomainParamsInfo", "userRegionDomainParamsInfo"})
      EXPECT_EQ(ok({"get", "HKCU", manager + "\\" + c.user, record}), c.record + "\n") << record;
  }
  const testsupport::ProcessResult out = folder.domainctl({"account", "sign-out"});
  EXPECT_EQ(out.exitCode, 0) << out.err;
  EXPECT_EQ(reg({"get", "HKCU", manager, "UsingUserId"}).exitCode, 1);
  EXPECT_EQ(ok({"get", "HKCU", manager + "\\1003", "userCustomDomainParamsInfo"}),
            std::string(R"({"user_id":"1003"})") + "\n");
  // Signing out a second time is no error, although there is no user left to forget.
  EXPECT_EQ(folder.domainctl({"account", "sign-out"}).exitCode, 0) << "nobody signed in";
}

TEST_F(DomainctlReg, HelpNamesEveryAction) {
  const std::string help = ok({"--help"});
  for (const char* action : {"reg set", "reg get", "reg delete", "reg list"})
    EXPECT_NE(help.find(action), std::string::npos) << action;
  // The whole usage must name the reg commands as well, not just the help of reg itself.
  EXPECT_NE(folder.domainctl({"--help"}).out.find("domainctl reg set"), std::string::npos);
}

}  // namespace
}  // namespace e2e

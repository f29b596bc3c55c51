// domainctl reg: what it writes, prints and answers, each call a process
// of its own against a registry of the test's own.
#include <gtest/gtest.h>

#include "tests/e2e/program_folder.h"
#include "tests/platform/registry_values.h"
#include "tests/support/host.h"
#include "tests/support/registry_sandbox.h"

namespace e2e {
namespace {

// Drives the reg actions set, get, list and delete and checks exit code, output and error text. As
// each call is a separate process, a value that get prints must have gone through the registry.
// Calls meant to succeed go through ok(), which hands back the printed text; calls meant to fail
// go through reg(), which hands back the whole result. Exit code 1 stands for something not found,
// 2 for a wrong call.
const std::string kKey = "Software\\Veltrano\\RegCommand";

class DomainctlReg : public ::testing::Test {
 protected:
  // Takes the arguments by value, because "reg" is put in front of them and the caller's list must
  // stay as it is.
  testsupport::ProcessResult reg(std::vector<std::string> args) const {
    args.insert(args.begin(), "reg");
    return folder.domainctl(args);
  }
  // Runs a call that must succeed and returns what it printed.
  std::string ok(const std::vector<std::string>& args) const {
    // The list must not be empty, since the failure message reads args[0]. A failed expectation
    // does not stop the test, so later steps still run.
    auto result = reg(args);
    EXPECT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
    return result.out;
  }
  // Declared before folder, so it is set up first and torn down last.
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
  // 4294967295 is 2^32 - 1, the largest REG_DWORD. Hexadecimal input is accepted but printed in
  // decimal, so 0x10 comes back as 16. The escaped bytes are UTF-8 for two Chinese characters and
  // must return unchanged.
  const Case cases[] = {
      {"REG_SZ by default", {}, "hello world", "hello world\n"},
      {"REG_SZ", {"--type", "REG_SZ"}, "\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87\n"},
      {"REG_EXPAND_SZ, unexpanded", {"--type", "REG_EXPAND_SZ"}, "%APPDATA%\\x", "%APPDATA%\\x\n"},
      {"REG_DWORD in decimal", {"--type", "REG_DWORD"}, "4294967295", "4294967295\n"},
      {"REG_DWORD in hexadecimal", {"--type", "REG_DWORD"}, "0x10", "16\n"},
      {"empty text", {}, "", "\n"},
  };
  for (const Case& c : cases) {
    // Every row writes the same value, so each set must also replace the data and type the row
    // before left behind.
    std::vector<std::string> set = {"set", "HKCU", kKey, "Value", c.data};
    set.insert(set.end(), c.options.begin(), c.options.end());
    ok(set);
    // Stored as "Value" but read as "value": registry names ignore letter case.
    EXPECT_EQ(ok({"get", "HKCU", kKey, "value"}), c.printed) << c.what;
  }
}

TEST_F(DomainctlReg, AnAbsentValueOrKeyExitsWithOne) {
  // One value exists under HKCU, so the rows fail for the one part that differs: the value name,
  // the key, or the root in the HKLM row.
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
  // The steps below need two separate views, so the test ends here where the known gap applies.
  if (testsupport::knownWineGap(registrytest::kOneViewGap)) return;
  ok({"set", "HKLM", kKey, "v", "in 64", "--view", "64"});
  ok({"set", "HKLM", kKey, "v", "in 32", "--view", "32"});
  EXPECT_EQ(ok({"get", "HKLM", kKey, "v", "--view", "64"}), "in 64\n");
  EXPECT_EQ(ok({"get", "HKLM", kKey, "v", "--view", "32"}), "in 32\n");
  EXPECT_EQ(ok({"get", "HKLM", kKey, "v"}), "in 32\n") << "the default view is the 32-bit one";
  // Deletes the key in one view only; the two reads after it show that the other view's key
  // survives.
  ok({"delete", "HKLM", kKey, "--view", "64"});
  EXPECT_EQ(reg({"get", "HKLM", kKey, "v", "--view", "64"}).exitCode, 1);
  EXPECT_EQ(ok({"get", "HKLM", kKey, "v", "--view", "32"}), "in 32\n");
}

TEST_F(DomainctlReg, ListShowsSubkeysThenValues) {
  ok({"set", "HKCU", kKey + "\\Sub", "x", "1"});
  ok({"set", "HKCU", kKey, "Text", "a b"});
  ok({"set", "HKCU", kKey, "Number", "7", "--type", "REG_DWORD"});
  const std::string listed = ok({"list", "HKCU", kKey});
  // Position 0 means that the listing starts with the subkey, marked by its trailing backslash.
  // The two values are only searched for, so their order among themselves is left open.
  EXPECT_EQ(listed.find("Sub\\\n"), 0u) << listed;
  EXPECT_NE(listed.find("Text\tREG_SZ\ta b\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Number\tREG_DWORD\t7\n"), std::string::npos) << listed;
  EXPECT_EQ(ok({"list", "HKCU", kKey + "\\Sub"}), "x\tREG_SZ\t1\n");
}

TEST_F(DomainctlReg, DeleteRemovesAValueOrAKeyWithAllBelowIt) {
  ok({"set", "HKCU", kKey + "\\A\\B", "x", "1"});
  ok({"set", "HKCU", kKey + "\\A", "y", "2"});
  ok({"set", "HKCU", kKey, "z", "3"});
  // Deletes the value "y" by another letter case. The key A and its subkey B must remain, as the
  // read of x shows.
  ok({"delete", "HKCU", kKey + "\\A", "Y"});
  EXPECT_EQ(reg({"get", "HKCU", kKey + "\\A", "y"}).exitCode, 1);
  EXPECT_EQ(ok({"get", "HKCU", kKey + "\\A\\B", "x"}), "1\n");
  // Names the key in lower case and while it still holds B, so the delete has to ignore case and
  // take the whole tree. Only z is left for the last listing.
  ok({"delete", "HKCU", kKey + "\\a"});
  EXPECT_EQ(reg({"list", "HKCU", kKey + "\\A"}).exitCode, 1);
  EXPECT_EQ(ok({"list", "HKCU", kKey}), "z\tREG_SZ\t3\n");
}

TEST_F(DomainctlReg, WrongCallsExitWithTwoAndUsage) {
  // Some rows sit just past a limit: 4294967296 is one more than a REG_DWORD holds, and "12x"
  // starts as a number but does not end as one. An option must also suit its action: get refuses
  // the --type that set accepts.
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
  // No set with right arguments ran in this test, so a key found here would mean that a wrong call
  // wrote before its arguments were checked.
  EXPECT_EQ(reg({"list", "HKCU", kKey}).exitCode, 1) << "nothing was written by the wrong calls";
}

TEST_F(DomainctlReg, HelpNamesEveryAction) {
  const std::string help = ok({"--help"});
  for (const char* action : {"reg set", "reg get", "reg delete", "reg list"})
    EXPECT_NE(help.find(action), std::string::npos) << action;
  EXPECT_NE(folder.domainctl({"--help"}).out.find("domainctl reg set"), std::string::npos);
}

}  // namespace
}  // namespace e2e

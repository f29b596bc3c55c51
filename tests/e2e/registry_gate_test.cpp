// The registry value that may switch the chain of sources off, written by
// another process (domainctl reg) before the library's process starts.
#include <gtest/gtest.h>

#include "tests/e2e/program_folder.h"
#include "tests/support/registry_sandbox.h"

namespace e2e {
namespace {

const char kChain[] = "DomainMgrUsingNewConfigMgr";
const char kAllow[] = "AllowDisableDomainCfgMgrByFpccomb";
const char kManagerKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";
const std::vector<std::string> kBuiltIn = {"DomainCfgLocal", "resKey", "domain_cn"};
const std::vector<std::string> kGlobal = {"DomainMgrGlobalAccountDomainUrl", "value",
                                          "https://id.example.test"};
// The global source answers only while the chain is on.
const std::string kChainOn = "https://id.example.test\n";
// The two outputs differ, so the printed address alone shows whether the chain was on.
const std::string kChainOff = "https://account.dazidu.cn\n";

TEST(RegistryGate, DisableDomainConfigsMgrSwitchesTheChainOffOnlyWhenAllowed) {
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    std::vector<std::string> write;  // domainctl reg set arguments; empty: nothing written
    std::string expected;
  };
  // The defaults describe the write that counts, text in the user's hive, so a row names only what
  // it varies.
  auto value = [](const char* data, const char* type = "REG_SZ", const char* root = "HKCU") {
    return std::vector<std::string>{"reg", "set", root, kManagerKey, "DisableDomainConfigsMgr",
                                    data, "--type", type};
  };
  // Only the text 1, or true in any letter case, switches the chain off. Blanks are not trimmed, a
  // REG_DWORD of 1 does not count, and neither does a value in HKLM. The last row writes the same
  // "1" as the first but leaves out kAllow, so the chain stays on.
  const Case cases[] = {
      {"\"1\"", {kChain, kAllow}, value("1"), kChainOff},
      {"\"true\"", {kChain, kAllow}, value("true"), kChainOff},
      {"\"TRUE\"", {kChain, kAllow}, value("TRUE"), kChainOff},
      {"\"tRuE\"", {kChain, kAllow}, value("tRuE"), kChainOff},
      {"REG_EXPAND_SZ \"1\"", {kChain, kAllow}, value("1", "REG_EXPAND_SZ"), kChainOff},
      {"no value", {kChain, kAllow}, {}, kChainOn},
      {"\"0\"", {kChain, kAllow}, value("0"), kChainOn},
      {"\"false\"", {kChain, kAllow}, value("false"), kChainOn},
      {"\"yes\"", {kChain, kAllow}, value("yes"), kChainOn},
      {"\" 1\"", {kChain, kAllow}, value(" 1"), kChainOn},
      {"\"true \"", {kChain, kAllow}, value("true "), kChainOn},
      {"empty text", {kChain, kAllow}, value(""), kChainOn},
      {"REG_DWORD 1", {kChain, kAllow}, value("1", "REG_DWORD"), kChainOn},
      {"in the machine's hive only", {kChain, kAllow}, value("1", "REG_SZ", "HKLM"), kChainOn},
      {"disabling not allowed", {kChain}, value("1"), kChainOn},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh registry and folder. Otherwise the "no value" row would still find the
    // "1" that the REG_EXPAND_SZ row before it wrote, and the chain would be off.
    testsupport::RegistrySandbox sandbox;
    ProgramFolder folder;
    folder.writeSettings(settings(c.switches, {kBuiltIn, kGlobal}));
    if (!c.write.empty()) {
      auto wrote = folder.domainctl(c.write);
      // A write that failed would leave the chain on, and every row expecting kChainOn would then
      // pass without having tested its value.
      ASSERT_EQ(wrote.exitCode, 0) << c.what << ": " << wrote.err;
    }
    auto result = folder.domainctl({"url", "account"});
    EXPECT_EQ(result.out, c.expected) << c.what << ": " << result.err;
  }
}

}  // namespace
}  // namespace e2e

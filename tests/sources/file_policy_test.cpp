// What each source does with its file, as its class says it (the policy
// domainctl check applies) and as an instance of it applies it to the file
// it reads: one policy, whoever asks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text/text_convert.h"
#include "sources/account_custom_domain_config.h"
#include "sources/account_region_domain_config.h"
#include "sources/local_domain_config.h"
#include "sources/online_domain_config.h"
#include "tests/platform/registry_values.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/test_cache_source.h"

namespace kdms {
namespace {

const char kSignKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr\\CfgSign";

std::string described(const FilePolicy& policy) {
  return std::string("verify ") + (policy.verify ? "on" : "off") + ", mode " +
         std::to_string(policy.signature.mode) + ", digest '" + policy.signature.expectedDigest +
         "', " + (policy.encrypted ? "encrypted" : "plain") + ", empty scheme " +
         (policy.keepEmptyScheme ? "kept" : "filled");
}

std::string verifyText() { return signatureVerificationOn() ? "on" : "off"; }

TEST(FilePolicy, EachSourceClassSaysWhatItDoesWithItsFile) {
  testsupport::RegistrySandbox registry;
  const std::string stored = cacheFilePathFor(testsupport::freshEventName("policy", "stored"));
  const std::string unstored = cacheFilePathFor(testsupport::freshEventName("policy", "unstored"));
  ASSERT_FALSE(stored.empty());
  const std::string digest = "0123456789abcdef0123456789abcdef";
  ASSERT_EQ(registrytest::setText(HKEY_CURRENT_USER, utf8ToWide(kSignKey),
                                  utf8ToWide(cacheDigestValueName(stored).substr(8)),
                                  utf8ToWide(digest)),
            ERROR_SUCCESS);
  // The unit tests' settings leave "DomainCfgLocalCustomNoCrypt" off.
  struct Case {
    const char* row;
    FilePolicy policy;
    std::string expected;
  } cases[] = {
      {"local", KLocalDomainConfig::localFilePolicy(),
       "verify " + verifyText() + ", mode 2, digest '', encrypted, empty scheme filled"},
      {"cache file with a stored digest", cacheFilePolicy(stored),
       "verify " + verifyText() + ", mode 1, digest '" + digest + "', encrypted, empty scheme filled"},
      {"cache file without one", cacheFilePolicy(unstored),
       "verify " + verifyText() + ", mode 1, digest '', encrypted, empty scheme filled"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.policy), c.expected) << c.row;
}

TEST(FilePolicy, ACacheSourceAppliesItsClasssPolicyToTheFileItReads) {
  testsupport::RegistrySandbox registry;
  const std::vector<std::string> params = {testsupport::freshEventName("policy", "instance")};
  const std::string path = cacheFilePathFor(params);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(registrytest::setText(HKEY_CURRENT_USER, utf8ToWide(kSignKey),
                                  utf8ToWide(cacheDigestValueName(path).substr(8)),
                                  utf8ToWide("fedcba9876543210fedcba9876543210")),
            ERROR_SUCCESS);
  std::vector<std::unique_ptr<KOnlineDomainConfigBase>> sources;
  sources.emplace_back(new KOnlineDomainConfig(nullptr));
  sources.emplace_back(new KAccountCustomDomainConfig(nullptr));
  sources.emplace_back(new KAccountRegionDomainConfig(nullptr));
  for (const auto& source : sources) {
    source->setRequestParams(params);
    ASSERT_EQ(source->filePath(), path) << source->className();
    EXPECT_EQ(described(source->filePolicy()), described(cacheFilePolicy(path)))
        << source->className();
  }
  KLocalDomainConfig local(nullptr);
  EXPECT_EQ(local.verifySignature(), KLocalDomainConfig::localFilePolicy().verify);
  EXPECT_EQ(local.signatureInfo().mode, KLocalDomainConfig::localFilePolicy().signature.mode);
}

}  // namespace
}  // namespace kdms

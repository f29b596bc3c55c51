// The account sources' reading of the signed-in user and its parameters,
// and the states their account update moves between, against a registry
// of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text_convert.h"
#include "sources/account_custom_domain_config.h"
#include "sources/account_params.h"
#include "tests/platform/registry_values.h"
#include "tests/support/registry_sandbox.h"

namespace kdms {
namespace {

using registrytest::setManagerText;

// The update test writes its records under this name too, because KAccountCustomDomainConfig reads
// it; with another name the steps there would find no ids.
const char kRecord[] = "userCustomDomainParamsInfo";

// A record counts when it lies where the signed-in user's records are read, is a JSON object
// naming that same user, and holds no array or object among its ids. Numbers, booleans and null
// are taken as text: 90 gives "90", true gives "true", null gives "".
TEST(AccountParams, CountOnlyARecordOfTheSignedInUser) {
  struct Case {
    const char* row;
    std::string userId;  // "UsingUserId"; empty: not set
    // A numeric user id such as 1001 names the subkey its record is read from. For "alice" the
    // record is read from the manager's key itself, so that row leaves this empty.
    std::string subkey;  // where the record lies
    std::string record;  // empty: none
    // The expected return value. When it is false both ids must stay empty, even one that was
    // readable: coa_id [7] beside company_id "9" leaves no company id either.
    bool counts;
    std::string coaId, companyId;
  } cases[] = {
      {"strings", "1001", "1001", R"({"user_id": "1001", "coa_id": "7", "company_id": "9"})", true,
       "7", "9"},
      {"numbers as decimal text", "1001", "1001", R"({"user_id": 1001, "coa_id": 7, "company_id": 90})",
       true, "7", "90"},
      {"bool and null", "1001", "1001", R"({"user_id": "1001", "coa_id": true, "company_id": null})",
       true, "true", ""},
      {"ids missing", "1001", "1001", R"({"user_id": "1001"})", true, "", ""},
      {"another user's record", "1001", "1001", R"({"user_id": "1002", "coa_id": "7"})", false, "",
       ""},
      {"record in another subkey", "1001", "1002", R"({"user_id": "1001", "coa_id": "7"})", false,
       "", ""},
      {"not an object", "1001", "1001", R"(["1001"])", false, "", ""},
      {"not JSON", "1001", "1001", "user 1001", false, "", ""},
      {"coa_id an array", "1001", "1001", R"({"user_id": "1001", "coa_id": [7], "company_id": "9"})",
       false, "", ""},
      {"company_id an object", "1001", "1001",
       R"({"user_id": "1001", "coa_id": "7", "company_id": {"id": 9}})", false, "", ""},
      {"user_id an object", "1001", "1001", R"({"user_id": {"id": "1001"}, "coa_id": "7"})", false,
       "", ""},
      {"a user id of letters reads below the manager's key", "alice", "",
       R"({"user_id": "alice", "coa_id": "7"})", true, "7", ""},
      {"no user", "", "1001", R"({"user_id": "", "coa_id": "7"})", false, "", ""},
      {"no user, a record of the empty user below the manager's key", "", "",
       R"({"user_id": "", "coa_id": "7"})", false, "", ""},
  };
  for (const Case& c : cases) {
    // Each row needs a new registry: the "no user" rows set no user at all, so the "alice" of the
    // row before would otherwise still be signed in.
    testsupport::RegistrySandbox registry;
    if (!c.userId.empty()) setManagerText("", "UsingUserId", c.userId);
    if (!c.record.empty()) setManagerText(c.subkey, kRecord, c.record);
    AccountParams params;
    EXPECT_EQ(readAccountParams(kRecord, params), c.counts) << c.row;
    // The user id is filled in even when the record does not count, so a caller can tell a user
    // without usable parameters from nobody signed in.
    EXPECT_EQ(params.userId, c.userId) << c.row;
    EXPECT_EQ(params.coaId, c.coaId) << c.row;
    EXPECT_EQ(params.companyId, c.companyId) << c.row;
  }
}

TEST(AccountQuery, LeavesOutAnEmptyPairAndEscapesNothing) {
  struct Case {
    const char* coa;
    const char* company;
    const char* query;
  } cases[] = {
      {"7", "9", "?coaid=7&companyid=9"},
      {"", "9", "?companyid=9"},
      {"7", "", "?coaid=7"},
      {"", "", ""},
      {"a b&c", "d=e", "?coaid=a b&c&companyid=d=e"},
  };
  // The last row shows that a space, "&" or "=" in an id goes into the query as it stands.
  for (const Case& c : cases)
    EXPECT_EQ(accountQuery(c.coa, c.company), c.query) << c.coa << "/" << c.company;
  // A URL that has a query already still gets "?".
  EXPECT_EQ(accountRequestParams({"https://a.test/x?y=1", "https://b.test"}, {"u", "7", ""}),
            (std::vector<std::string>{"https://a.test/x?y=1?coaid=7", "https://b.test?coaid=7"}));
  // Without a user, or with a user but no id, the list is empty rather than made of the bare URLs.
  // The source then has nothing to request.
  EXPECT_TRUE(accountRequestParams({"https://a.test"}, {"", "7", "9"}).empty());
  EXPECT_TRUE(accountRequestParams({"https://a.test"}, {"u", "", ""}).empty());
}

// The custom source with URLs of the test's choosing.
class TestAccountSource : public KAccountCustomDomainConfig {
 public:
  // The source has no owner here, so the test itself calls init() and updateAccountConfig() in
  // place of a manager.
  TestAccountSource() : KAccountCustomDomainConfig(nullptr) {}
  bool init() override { return initWithUrls({"https://a.test/c", "https://b.test/c"}); }
};

// The expected request list for a query, in the order init() gives the URLs. Steps without ids
// expect an empty list instead.
std::vector<std::string> both(const std::string& query) {
  return {"https://a.test/c" + query, "https://b.test/c" + query};
}

// One source and one registry run through all steps, so each row starts from the state the row
// before left, and their order matters. Company id 9 is taken because none was known; the later 8
// is ignored, and when coa id 7 arrives the query becomes "?coaid=7&companyid=9".
TEST(AccountUpdate, MovesBetweenNoUserUserWithoutParametersAndUserWithParameters) {
  testsupport::RegistrySandbox registry;
  TestAccountSource source;
  ASSERT_TRUE(source.init()) << "a source exists whatever the user";
  EXPECT_TRUE(source.requestParams().empty());
  EXPECT_TRUE(source.filePath().empty());

  struct Step {
    const char* row;
    std::string userId;  // empty: signed out
    // Empty means that nothing is written for this step.
    std::string record;
    std::vector<std::string> params;
    std::string coaId, companyId;
  } steps[] = {
      {"a user without a record", "1001", "", {}, "", ""},
      {"a record without ids", "1001", R"({"user_id": "1001"})", {}, "", ""},
      {"the first company id", "1001", R"({"user_id": "1001", "company_id": "9"})",
       both("?companyid=9"), "", "9"},
      {"a changed company id is not taken", "1001", R"({"user_id": "1001", "company_id": "8"})",
       both("?companyid=9"), "", "9"},
      {"the first coa id is", "1001", R"({"user_id": "1001", "coa_id": "7", "company_id": "8"})",
       both("?coaid=7&companyid=9"), "7", "9"},
      {"a record that cannot be taken changes nothing", "1001",
       R"({"user_id": "1001", "coa_id": ["x"]})", both("?coaid=7&companyid=9"), "7", "9"},
      {"another user starts afresh", "1002", R"({"user_id": "1002", "coa_id": "5"})",
       both("?coaid=5"), "5", ""},
      {"another user whose record does not count", "1003", R"({"user_id": "1003", "coa_id": {}})",
       {}, "", ""},
      {"signed out", "", "", {}, "", ""},
  };
  for (const Step& step : steps) {
    if (step.userId.empty()) {
      // Signing out is an empty user value, not a removed one; the source must treat it as nobody
      // signed in.
      setManagerText("", "UsingUserId", "");
    } else {
      setManagerText("", "UsingUserId", step.userId);
      if (!step.record.empty()) setManagerText(step.userId, kRecord, step.record);
    }
    source.updateAccountConfig();
    // The user changes even if the new record does not count: user 1003 drops the coa id 5 of user
    // 1002 and ends with no ids and no requests.
    EXPECT_EQ(source.userId(), step.userId) << step.row;
    EXPECT_EQ(source.coaId(), step.coaId) << step.row;
    EXPECT_EQ(source.companyId(), step.companyId) << step.row;
    EXPECT_EQ(source.requestParams(), step.params) << step.row;
    // The cache path must follow the request list at every step, including the way back to an
    // empty list; a path kept from the user before would point at that user's document.
    EXPECT_EQ(source.cachePath(), source.cachePathFor(step.params)) << step.row;
    EXPECT_EQ(source.filePath(), source.cachePath()) << step.row;
    EXPECT_TRUE(source.configData().empty()) << step.row << ": no cache file exists";
  }
}

}  // namespace
}  // namespace kdms

/*
 * Exercises sources linked into a chain by setNext: a lookup walks from the head to the first
 * source able to answer, a refresh stops at the first source whose path matches, and deleting or
 * replacing a source takes along what hangs behind it. The tests fill fake sources, then read them
 * back through getDomain or configData. A held document is replaced only when the new text is
 * accepted.
 */
#include "core/domain_config_base.h"

#include <gtest/gtest.h>

#include "tests/support/fake_source.h"

namespace kdms {
namespace {

using testsupport::FakeSource;
using testsupport::service;

// first -> second, both initialised; the first owns the second.
struct TwoSources {
  FakeSource* first = new FakeSource();
  FakeSource* second = new FakeSource();
  TwoSources() {
    first->setNext(second);
  }
  // Deletes the head only: its destructor deletes the second source, so a second delete here would
  // free it twice.
  ~TwoSources() { delete first; }
  // May be called again for the same source: services add up, so three calls with different names
  // leave three services, which the refresh test counts on.
  void fill(FakeSource* source, DomainService s) {
    source->with(std::move(s));
    source->init();
  }
};

TEST(ChainLookup, FirstSourceWithAServingForTheZoneGroupAnswers) {
  TwoSources chain;
  chain.fill(chain.first, service("docs", "Z", "first.test"));
  chain.fill(chain.second, service("docs", "DEFAULT", "second.test"));

  // The first source knows "docs" but only for zone group "Z", so the search goes on to the
  // second.
  DomainService found = chain.first->getDomain("docs", "DEFAULT");
  EXPECT_EQ(found.servings.at("DEFAULT").host, "second.test");
  EXPECT_EQ(found.servings.count("Z"), 0u) << "servings are never merged across sources";

  EXPECT_EQ(chain.first->getDomain("docs", "Z").servings.at("Z").host, "first.test");
  EXPECT_TRUE(chain.first->getDomain("docs", "OTHER").empty());
}

TEST(ChainLookup, ServiceWithoutServingsIsPassedOverButAnEmptyAddressAnswers) {
  TwoSources chain;
  DomainService bare;
  bare.name = "bare";
  chain.fill(chain.first, bare);
  DomainService blank;
  blank.name = "blank";
  // The key alone makes the service count as served; the default-built address under it is
  // returned as it is, and the second source is not consulted.
  blank.servings["DEFAULT"] = DomainAddress();
  chain.fill(chain.first, blank);
  chain.fill(chain.second, service("bare", "DEFAULT", "second.test"));
  chain.fill(chain.second, service("blank", "DEFAULT", "second.test"));

  EXPECT_EQ(chain.first->getDomain("bare", "DEFAULT").servings.at("DEFAULT").host, "second.test");
  DomainService found = chain.first->getDomain("blank", "DEFAULT");
  EXPECT_EQ(found.name, "blank");
  EXPECT_EQ(found.servings.at("DEFAULT"), DomainAddress());
}

TEST(ChainLookup, NamesAndZoneGroupsAreCaseSensitive) {
  FakeSource source;
  source.with(service("Account", "DEFAULT", "a.test"));
  source.init();
  EXPECT_TRUE(source.getDomain("account", "DEFAULT").empty());
  EXPECT_TRUE(source.getDomain("Account", "default").empty());
  EXPECT_FALSE(source.getDomain("Account", "DEFAULT").empty());
}

TEST(SetNext, ReplacingTheSuccessorDeletesTheOldChainBehindIt) {
  // Shared by all four sources, and raised by one as each is destroyed.
  int deleted = 0;
  auto* head = new FakeSource({}, true, &deleted);
  auto* second = new FakeSource({}, true, &deleted);
  auto* third = new FakeSource({}, true, &deleted);
  head->setNext(second);
  second->setNext(third);

  // Neither call may delete anything: the first would leave the head pointing at a freed source,
  // the second would link the chain into a loop.
  head->setNext(second);  // already the successor
  head->setNext(head);    // itself
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(head->next(), second);

  auto* replacement = new FakeSource({}, true, &deleted);
  head->setNext(replacement);
  EXPECT_EQ(deleted, 2) << "the old successor and everything behind it";
  EXPECT_EQ(head->next(), replacement);

  delete head;
  // The two deleted earlier, plus the head and the replacement it owns.
  EXPECT_EQ(deleted, 4);
}

TEST(Documents, FailedParseKeepsTheDocumentAndEmptyServicesEmptyIt) {
  FakeSource source;
  source.with(service("docs", "DEFAULT", "old.test"));
  source.init();

  EXPECT_FALSE(source.parseConfigText("not json"));
  // Here "services" is an object, which is refused; the empty array further down is a valid
  // document that holds nothing.
  EXPECT_FALSE(source.parseConfigText(R"({"services": {}})"));
  EXPECT_EQ(source.configData().count("docs"), 1u);

  EXPECT_TRUE(source.parseConfigText(R"({"services": []})"));
  EXPECT_TRUE(source.configData().empty());

  EXPECT_TRUE(source.parseConfigText(
      R"({"services": [{"name": "docs", "host": "new.test"}]})"));
  // A service given with a bare host is filed under zone group "DEFAULT" and gets the scheme
  // "https".
  EXPECT_EQ(source.configData().at("docs").servings.at("DEFAULT").host, "new.test");
  EXPECT_EQ(source.configData().at("docs").servings.at("DEFAULT").scheme, "https");

  source.clearConfig();
  EXPECT_TRUE(source.configData().empty());
  source.clearConfig();
  EXPECT_TRUE(source.configData().empty());
}

// Sources without a file have an empty path, which only an empty request
// path matches: that is how these tests reach the matching source.
TEST(ChainRefresh, FirstMatchingSourceAloneTakesTheContent) {
  struct Case {
    const char* what;
    std::string path;
    std::string content;
    bool result;
    size_t firstServices;  // the first source starts with "docs" alone
    size_t secondServices;  // the second with "docs", "mail" and "chat"
  };
  const std::string two = R"({"services": [{"name": "a", "host": "a.test"},
                                           {"name": "b", "host": "b.test"}]})";
  // An empty content asks for a re-read, and a source without a file then ends up empty yet
  // reports success. The rejected row is well-formed JSON whose name is an array, so it fails in
  // conversion and the one service stays.
  const Case cases[] = {
      {"adopted", "", two, true, 2, 3},
      {"empty services adopted", "", R"({"services": []})", true, 0, 3},
      {"not a document", "", "{not json", false, 1, 3},
      {"rejected document", "", R"({"services": [{"name": []}]})", false, 1, 3},
      {"re-read of the empty path empties", "", "", true, 0, 3},
      {"no source reads the path", "C:\\no\\such.cfg", two, false, 1, 3},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so that the counts start from 1 and 3 whatever the row before
    // adopted.
    TwoSources chain;
    chain.fill(chain.first, service("docs", "DEFAULT", "first.test"));
    chain.fill(chain.second, service("docs", "DEFAULT", "second.test"));
    chain.fill(chain.second, service("mail", "DEFAULT", "second.test"));
    chain.fill(chain.second, service("chat", "DEFAULT", "second.test"));
    EXPECT_EQ(chain.first->refreshConfig(c.path, c.content), c.result) << c.what;
    EXPECT_EQ(chain.first->configData().size(), c.firstServices) << c.what;
    EXPECT_EQ(chain.second->configData().size(), c.secondServices)
        << c.what << ": a later source with the same path is never asked";
  }
}

}  // namespace
}  // namespace kdms

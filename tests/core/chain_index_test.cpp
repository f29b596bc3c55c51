// The chain index answers every lookup as walking the chain would, from
// any position, also after staged documents were committed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/chain_index.h"
#include "tests/support/fake_source.h"

namespace {

using kdms::ChainIndex;
using kdms::DomainAddress;
using kdms::DomainConfigData;
using kdms::KDomainConfigBase;
using testsupport::FakeSource;
using testsupport::service;

DomainConfigData document(const std::vector<kdms::DomainService>& services) {
  DomainConfigData made;
  for (const auto& s : services) {
    auto& entry = made[s.name];
    entry.name = s.name;
    entry.servings.insert(s.servings.begin(), s.servings.end());
  }
  return made;
}

// Names held by several sources, some for other zone groups only (the
// default one among them), an empty source between, and a name only the
// last source holds; groups whose names begin or end as the default's.
std::vector<DomainConfigData> chainDocuments() {
  const std::string all = kdms::kDefaultZoneGroup;
  return {
      document({service("a", "G1", "a0"), service("b", "G1", "b0")}),
      document({service("a", "G2", "a1"), service("a", all, "a1"), service("c", "G1", "c1")}),
      document({service("a", "G1", "a2"), service("b", "G2", "b2"), service("b", "G1", "b2"),
                service("b", all, "b2")}),
      document({}),
      document({service("a", all, "a4"), service("c", "G1", "c4"), service("d", "G1", "d4"),
                service("d", all + "X", "dx4"), service("c", all.substr(1), "ce4")}),
  };
}

struct Chain {
  std::unique_ptr<KDomainConfigBase> head;
  std::vector<KDomainConfigBase*> sources;
};

Chain makeChain(const std::vector<DomainConfigData>& documents) {
  Chain chain;
  KDomainConfigBase* tail = nullptr;
  for (const auto& d : documents) {
    auto* source = new FakeSource(d);
    source->init();
    if (tail == nullptr)
      chain.head.reset(source);
    else
      tail->setNext(source);
    tail = source;
    chain.sources.push_back(source);
  }
  return chain;
}

std::string hostOf(const DomainAddress* address) {
  return address != nullptr ? address->host : "(none)";
}

void expectAnswersAsTheWalk(const Chain& chain, const ChainIndex& index, const char* when) {
  for (const std::string name : {"a", "b", "c", "d", "missing", ""}) {
    const std::string all = kdms::kDefaultZoneGroup;
    for (const std::string& group :
         {std::string("G1"), std::string("G2"), std::string("G3"), all, all + "X",
          all.substr(1), all.substr(0, all.size() - 1)}) {
      for (size_t from = 0; from < chain.sources.size(); ++from) {
        EXPECT_EQ(hostOf(index.find(from, name, group)),
                  hostOf(chain.sources[from]->findServing(name, group)))
            << when << ": " << name << " for " << group << " from source " << from;
      }
    }
  }
}

TEST(ChainIndex, AnswersAsTheWalkFromEveryPosition) {
  const Chain chain = makeChain(chainDocuments());
  ChainIndex index;
  ASSERT_TRUE(index.build(chain.head.get()));
  expectAnswersAsTheWalk(chain, index, "built");
  // Spot checks of what the walk gives, so that both cannot be wrong alike.
  EXPECT_EQ(hostOf(index.find(0, "a", "G2")), "a1");
  EXPECT_EQ(hostOf(index.find(1, "a", "G1")), "a2");
  EXPECT_EQ(hostOf(index.find(3, "c", "G1")), "c4");
  EXPECT_EQ(hostOf(index.find(3, "a", "G1")), "(none)");
  EXPECT_EQ(hostOf(index.find(2, "a", kdms::kDefaultZoneGroup)), "a4");
  EXPECT_EQ(hostOf(index.find(0, "d", kdms::kDefaultZoneGroup)), "(none)");
  const std::string longer = std::string(kdms::kDefaultZoneGroup) + "X";
  EXPECT_EQ(hostOf(index.find(0, "a", longer)), "(none)");
  EXPECT_EQ(hostOf(index.find(0, "d", longer)), "dx4");

  index.clear();
  EXPECT_EQ(index.find(0, "a", "G1"), nullptr);
}

// Built while documents wait to be committed, it answers from them once
// they are, as lookups see them after the commit.
TEST(ChainIndex, BuiltFromStagedDocumentsAnswersOnceTheyAreCommitted) {
  const Chain chain = makeChain(chainDocuments());
  for (KDomainConfigBase* source : chain.sources) source->stageConfigChanges(true);
  chain.sources[0]->setConfigData(document({service("c", "G1", "c0-new")}));
  chain.sources[3]->setConfigData(document({service("a", "G1", "a3-new")}));
  chain.sources[4]->setConfigData(DomainConfigData());
  ChainIndex index;
  ASSERT_TRUE(index.build(chain.head.get()));
  std::vector<DomainConfigData> replaced;
  for (KDomainConfigBase* source : chain.sources) replaced.push_back(source->commitStagedConfig());
  replaced.clear();
  expectAnswersAsTheWalk(chain, index, "committed");
  EXPECT_EQ(hostOf(index.find(0, "c", "G1")), "c0-new");
  EXPECT_EQ(hostOf(index.find(3, "a", "G1")), "a3-new");
  EXPECT_EQ(hostOf(index.find(0, "d", "G1")), "(none)");
}

// Enough names that many share the start of their probe: each source
// holds a different part of them, some in two or three sources, one for
// another zone group only.
TEST(ChainIndex, AnswersAsTheWalkForManyNames) {
  const std::string all = kdms::kDefaultZoneGroup;
  std::vector<DomainConfigData> documents(3);
  const int kNames = 1500;
  for (int i = 0; i < kNames; ++i) {
    const std::string name = "service-" + std::to_string(i);
    if (i % 2 == 0) documents[0][name] = service(name, i % 10 == 0 ? "G1" : all, "h0-" + name);
    if (i % 3 == 0) documents[1][name] = service(name, all, "h1-" + name);
    documents[2][name] = service(name, all, "h2-" + name);
  }
  const Chain chain = makeChain(documents);
  ChainIndex index;
  ASSERT_TRUE(index.build(chain.head.get()));
  for (int i = 0; i < kNames + 50; ++i) {
    const std::string name = "service-" + std::to_string(i);
    for (size_t from = 0; from < chain.sources.size(); ++from) {
      for (const std::string& group : {all, std::string("G1")}) {
        ASSERT_EQ(hostOf(index.find(from, name, group)),
                  hostOf(chain.sources[from]->findServing(name, group)))
            << name << " for " << group << " from source " << from;
      }
    }
  }
  EXPECT_EQ(hostOf(index.find(0, "service-30", all)), "h1-service-30");
  EXPECT_EQ(hostOf(index.find(0, "service-30", "G1")), "h0-service-30");
  EXPECT_EQ(hostOf(index.find(0, "service-10", all)), "h2-service-10");
  EXPECT_EQ(hostOf(index.find(0, "service-1501", all)), "(none)");
}

// As many names as a power of two, in one source: the index keeps room
// beside them, so that a name it does not hold is answered (a full table
// of slots would be searched for ever).
TEST(ChainIndex, AMissingNameIsAnsweredWhenTheNamesCountAPowerOfTwo) {
  const std::string all = kdms::kDefaultZoneGroup;
  for (const int names : {8, 64}) {
    std::vector<DomainConfigData> documents(1);
    for (int i = 0; i < names; ++i) {
      const std::string name = "n" + std::to_string(i);
      documents[0][name] = service(name, all, "h-" + name);
    }
    const Chain chain = makeChain(documents);
    ChainIndex index;
    ASSERT_TRUE(index.build(chain.head.get())) << names;
    EXPECT_EQ(hostOf(index.find(0, "n0", all)), "h-n0") << names;
    EXPECT_EQ(hostOf(index.find(0, "missing", all)), "(none)") << names;
  }
}

TEST(ChainIndex, AnEmptyChainAnswersNothing) {
  ChainIndex index;
  ASSERT_TRUE(index.build(nullptr));
  EXPECT_EQ(index.find(0, "a", "G1"), nullptr);
}

}  // namespace

// Following the changes of a cache file when signals go missing: the check
// that re-reads the file only when it moved, a change whose signal another
// listener reset away while this program was reloading, a change that
// lands while the chain is being built, the follow-up reaching every
// listened file past a source that listens to nothing, and the account
// sources following a sign-in or a new user's file whose own signal was
// lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "integrity/md5_hex.h"
#include "platform/handles/scoped_handle.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "service/domain_configs_mgr.h"
#include "sources/account_custom_domain_config.h"
#include "sources/account_params.h"
#include "sources/account_region_domain_config.h"
#include "sources/online_domain_config_base.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/platform/registry_values.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/environment_override.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cache_source.h"

namespace kdms {
namespace {

using concurrenttest::Counter;
using concurrenttest::Gate;

const char kSignKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr\\CfgSign";

std::string documentServing(const std::string& host, const std::string& name = "docs") {
  return R"({"services": [{"name": ")" + name +
         R"(", "servings": [{"zoneGroup": "DEFAULT", "addresses": )"
         R"({"ROOT": {"host": ")" +
         host + R"("}}}]}]})";
}

std::filesystem::path fileOf(const std::vector<std::string>& params) {
  return std::filesystem::u8path(testsupport::systemPath(cacheFilePathFor(params)));
}

void storeDigest(const std::vector<std::string>& params, const std::string& digest) {
  const std::string name = cacheDigestValueName(cacheFilePathFor(params)).substr(8);
  ASSERT_EQ(registrytest::setText(HKEY_CURRENT_USER, utf8ToWide(kSignKey), utf8ToWide(name),
                                  utf8ToWide(digest)),
            ERROR_SUCCESS);
}

// Writes the cache file of `params` as a writer does: the encrypted
// document moved into place, then its digest stored.
void publish(const std::vector<std::string>& params, const std::string& host,
             const std::string& name = "docs") {
  const std::filesystem::path path = fileOf(params);
  std::filesystem::create_directories(path.parent_path());
  const std::string content = testsupport::urlSafe(testsupport::encryptDocument(
      documentServing(host, name), testsupport::developmentCipherKeyHex()));
  const std::filesystem::path next = path.string() + ".next";
  testsupport::writeFile(next.u8string(), content);
  std::filesystem::rename(next, path);
  storeDigest(params, md5Hex(content));
}

std::string hostOf(const KDomainConfigBase& source) {
  auto found = source.configData().find("docs");
  return found == source.configData().end() ? "" : found->second.servings.at("DEFAULT").host;
}

// Counts the loads it begins: every load asks once whether to keep empty
// schemes, and nothing else does.
class CountingSource : public testsupport::TestCacheSource {
 public:
  CountingSource() : TestCacheSource(nullptr, "") {}
  bool keepEmptyScheme() const override {
    ++loads;
    return TestCacheSource::keepEmptyScheme();
  }
  mutable int loads = 0;
};

// Sets the file's last-write time to `tenths` tenths of a second into one
// whole second of the past. The C++ library's setter keeps whole seconds
// only on Windows, so there the system's own is used.
void setWriteTimeWithinASecond(const std::filesystem::path& path, int tenths) {
#ifdef _WIN32
  static const uint64_t second = [] {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return ticks - ticks % 10000000u - 10u * 10000000u;
  }();
  const uint64_t at = second + static_cast<uint64_t>(tenths) * 1000000u;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(at & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(at >> 32);
  ScopedHandle file(CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.isValid());
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time));
#else
  using Clock = std::filesystem::file_time_type::clock;
  static const auto second = std::chrono::time_point_cast<std::chrono::seconds>(Clock::now()) -
                             std::chrono::seconds(10);
  std::filesystem::last_write_time(path, second + std::chrono::milliseconds(100 * tenths));
#endif
}

// Moves a new cache file serving `host` over the one of `params`, with the
// write time the rows give the first; `sameSize` says whether the two
// files must be of one size.
void replaceAtTheSameWriteTime(const std::vector<std::string>& params, const std::string& host,
                               bool sameSize) {
  const std::filesystem::path path = fileOf(params);
  const std::filesystem::path next = path.string() + ".next";
  testsupport::writeFile(next.u8string(),
                         testsupport::urlSafe(testsupport::encryptDocument(
                             documentServing(host), testsupport::developmentCipherKeyHex())));
  ASSERT_EQ(std::filesystem::file_size(next) == std::filesystem::file_size(path), sameSize);
  setWriteTimeWithinASecond(next, 1);
  std::filesystem::rename(next, path);
}

TEST(FollowUpCheck, RereadsTheFileOnlyWhenItMoved) {
  testsupport::RegistrySandbox registry;
  struct Case {
    const char* row;
    // Changes the file, written with host "aaaa.test" at 0.1 s into a
    // second.
    void (*change)(const std::vector<std::string>& params);
    bool reloads;
    const char* host;
  };
  const Case cases[] = {
      {"untouched", [](const std::vector<std::string>&) {}, false, "aaaa.test"},
      {"rewritten with the same size within the same second",
       [](const std::vector<std::string>& params) {
         publish(params, "bbbb.test");
         setWriteTimeWithinASecond(fileOf(params), 6);
       },
       true, "bbbb.test"},
      {"only its write time moved, within the second",
       [](const std::vector<std::string>& params) {
         setWriteTimeWithinASecond(fileOf(params), 6);
       },
       true, "aaaa.test"},
      {"only its stored digest changed",
       [](const std::vector<std::string>& params) { storeDigest(params, md5Hex("another")); },
       true, "aaaa.test"},
      {"removed",
       [](const std::vector<std::string>& params) { std::filesystem::remove(fileOf(params)); },
       true, "aaaa.test"},
      {"replaced by a file of another size and the same write time, its digest kept",
       [](const std::vector<std::string>& params) {
         replaceAtTheSameWriteTime(params, "bbbb-with-a-longer-name.test", false);
       },
       true, "bbbb-with-a-longer-name.test"},
#ifndef _WIN32
      // Under Wine a file's creation time is its write time, whatever
      // that is and whatever SetFileTime gives the creation time: there
      // the replacement cannot be told apart.
      {"replaced by a file of the same size and write time, its digest kept",
       [](const std::vector<std::string>& params) {
         // The file system's clock for creation moves on in coarse ticks.
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         replaceAtTheSameWriteTime(params, "bbbb.test", true);
       },
       true, "bbbb.test"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::vector<std::string> params = {testsupport::freshEventName("stamp", "params")};
    publish(params, "aaaa.test");
    setWriteTimeWithinASecond(fileOf(params), 1);
    CountingSource source;
    source.setRequestParams(params);
    ASSERT_EQ(hostOf(source), "aaaa.test");
    ASSERT_EQ(source.loads, 1);

    c.change(params);
    source.reloadIfMoved();
    EXPECT_EQ(source.loads, c.reloads ? 2 : 1);
    EXPECT_EQ(hostOf(source), c.host);
    // What was read is the stamp now: the next check reads nothing.
    source.reloadIfMoved();
    EXPECT_EQ(source.loads, c.reloads ? 2 : 1);
    std::error_code ignored;
    std::filesystem::remove(fileOf(params), ignored);
  }
}

// A source that loads its cache file in init, as the real ones do.
class FileSource : public testsupport::TestCacheSource {
 public:
  FileSource(KConfigChainOwner* owner, std::string eventName, std::vector<std::string> params)
      : TestCacheSource(owner, std::move(eventName)), params_(std::move(params)) {}
  bool init() override {
    startListening();
    setRequestParams(params_);
    if (afterLoad) afterLoad();
    return true;
  }
  std::function<void()> afterLoad;

 private:
  std::vector<std::string> params_;
};

// What a HoldingManager's callbacks report and wait for; it outlives the
// manager, whose callbacks run until its base stops them.
struct Hold {
  std::atomic<bool> next{false};
  Counter refreshes;
  Gate held, proceed;
};

// A manager whose change callbacks can be held once right after a refresh
// of a source's file, before the wait is armed again.
class HoldingManager : public KDomainConfigsMgr {
 public:
  explicit HoldingManager(Hold& hold) : hold_(hold) {}
  ~HoldingManager() override { stopChangeCallbacks(); }
  void refreshSourceFile(const KDomainConfigBase& source) override {
    KDomainConfigsMgr::refreshSourceFile(source);
    hold_.refreshes.bump();
    if (hold_.next.exchange(false)) {
      hold_.held.open();
      hold_.proceed.waitOpen();
    }
  }

 private:
  Hold& hold_;
};

// Waits with a generous deadline until the manager answers `host` for
// `name`.
bool answers(KDomainConfigsMgr& manager, const std::string& host,
             const std::string& name = "docs") {
  const auto deadline = std::chrono::steady_clock::now() + concurrenttest::kPatience;
  while (manager.getDomain(name, "").host != host) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class CacheFollowUp : public concurrenttest::IsolatedObjects {
 protected:
  testsupport::RegistrySandbox registry_;
  const std::string eventName_ = testsupport::freshEventName("followup", "event");
  const std::vector<std::string> params_ = {testsupport::freshEventName("followup", "params")};
  ScopedHandle event_{CreateEventA(nullptr, TRUE, FALSE, eventName_.c_str())};

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(fileOf(params_), ignored);
  }
};

// Another program takes the signal of the next change (it resets the
// event) while this one is still handling the previous signal: the
// follow-up still finds the change.
TEST_F(CacheFollowUp, AChangeWhoseSignalAnotherListenerResetAwayIsStillPickedUp) {
  ASSERT_TRUE(event_);
  publish(params_, "first.test");
  Hold hold;
  HoldingManager manager(hold);
  manager.linkSource(new FileSource(&manager, eventName_, params_),
                     KDomainConfigsMgr::SourceRole::kShared);
  ASSERT_EQ(manager.getDomain("docs", "").host, "first.test");

  hold.next = true;
  publish(params_, "second.test");
  SetEvent(event_.get());
  ASSERT_TRUE(hold.held.waitOpen());
  EXPECT_EQ(manager.getDomain("docs", "").host, "second.test");
  publish(params_, "third.test");
  SetEvent(event_.get());
  ResetEvent(event_.get());
  hold.proceed.open();
  EXPECT_TRUE(answers(manager, "third.test"));
}

// The source listens before its first load, and a signal that comes
// before it is linked is replayed once it is.
TEST_F(CacheFollowUp, AChangeWhileTheSourceIsBuiltReachesItOnceLinked) {
  ASSERT_TRUE(event_);
  publish(params_, "first.test");
  Hold hold;
  HoldingManager manager(hold);
  auto* source = new FileSource(&manager, eventName_, params_);
  source->afterLoad = [&] {
    publish(params_, "second.test");
    SetEvent(event_.get());
    EXPECT_TRUE(hold.refreshes.waitFor(1)) << "the callback ran meanwhile";
  };
  manager.linkSource(source, KDomainConfigsMgr::SourceRole::kShared);
  EXPECT_EQ(manager.getDomain("docs", "").host, "second.test");
}

// A change whose own signal was lost is read at the follow-up of another
// source's signal: under Wine, arming one pool wait again leaves a moment
// in which the process's other waits miss a set that another program
// resets at once.
TEST_F(CacheFollowUp, AChangeWhoseSignalWasLostIsReadAtTheFollowUpOfAnotherSourcesSignal) {
  const std::string otherEvent = testsupport::freshEventName("followup", "other");
  const std::vector<std::string> otherParams = {testsupport::freshEventName("followup", "o")};
  ScopedHandle other(CreateEventA(nullptr, TRUE, FALSE, otherEvent.c_str()));
  ASSERT_TRUE(event_ && other);
  publish(params_, "first.test");
  publish(otherParams, "other.test");
  KDomainConfigsMgr manager;
  manager.linkSource(new FileSource(&manager, eventName_, params_),
                     KDomainConfigsMgr::SourceRole::kShared);
  manager.linkSource(new FileSource(&manager, otherEvent, otherParams),
                     KDomainConfigsMgr::SourceRole::kShared);
  ASSERT_EQ(manager.getDomain("docs", "").host, "first.test");

  publish(params_, "second.test");
  ASSERT_TRUE(SetEvent(other.get()));
  EXPECT_TRUE(answers(manager, "second.test")) << "still " << manager.getDomain("docs", "").host;
  std::error_code ignored;
  std::filesystem::remove(fileOf(otherParams), ignored);
}

// The real chain has a source that listens to nothing (the global one)
// between listening ones: the follow-up of the first one's signal still
// reaches the file of the one behind it.
TEST_F(CacheFollowUp, TheFollowUpLooksPastASourceThatListensToNothing) {
  const std::string otherEvent = testsupport::freshEventName("followup", "behind");
  const std::vector<std::string> quietParams = {testsupport::freshEventName("followup", "q")};
  const std::vector<std::string> behindParams = {testsupport::freshEventName("followup", "b")};
  ScopedHandle other(CreateEventA(nullptr, TRUE, FALSE, otherEvent.c_str()));
  ASSERT_TRUE(event_ && other);
  publish(params_, "front.test", "front");
  publish(quietParams, "quiet.test", "quiet");
  publish(behindParams, "first.test");
  KDomainConfigsMgr manager;
  manager.linkSource(new FileSource(&manager, eventName_, params_),
                     KDomainConfigsMgr::SourceRole::kShared);
  manager.linkSource(new FileSource(&manager, "", quietParams),
                     KDomainConfigsMgr::SourceRole::kShared);
  manager.linkSource(new FileSource(&manager, otherEvent, behindParams),
                     KDomainConfigsMgr::SourceRole::kShared);
  ASSERT_EQ(manager.getDomain("quiet", "").host, "quiet.test");
  ASSERT_EQ(manager.getDomain("docs", "").host, "first.test");

  publish(behindParams, "second.test");
  ASSERT_TRUE(SetEvent(event_.get()));
  EXPECT_TRUE(answers(manager, "second.test")) << "still " << manager.getDomain("docs", "").host;
  std::error_code ignored;
  for (const auto& params : {quietParams, behindParams})
    std::filesystem::remove(fileOf(params), ignored);
}

// The refresh held back while a source is in its init is that source's
// alone: a signal of a source already linked, meanwhile, is answered at
// once.
TEST_F(CacheFollowUp, ASignalOfALinkedSourceWhileAnotherIsBuiltIsAnsweredAtOnce) {
  const std::string otherEvent = testsupport::freshEventName("followup", "built");
  const std::vector<std::string> otherParams = {testsupport::freshEventName("followup", "n")};
  ScopedHandle other(CreateEventA(nullptr, TRUE, FALSE, otherEvent.c_str()));
  ASSERT_TRUE(event_ && other);
  publish(params_, "first.test");
  publish(otherParams, "new.test", "new");
  Hold hold;
  HoldingManager manager(hold);
  manager.linkSource(new FileSource(&manager, eventName_, params_),
                     KDomainConfigsMgr::SourceRole::kShared);
  ASSERT_EQ(manager.getDomain("docs", "").host, "first.test");
  auto* source = new FileSource(&manager, otherEvent, otherParams);
  source->afterLoad = [&] {
    publish(params_, "second.test");
    ASSERT_TRUE(SetEvent(event_.get()));
    EXPECT_TRUE(hold.refreshes.waitFor(1)) << "the callback ran meanwhile";
  };
  manager.linkSource(source, KDomainConfigsMgr::SourceRole::kShared);
  // Read at once, before any follow-up could have run.
  EXPECT_EQ(manager.getDomain("docs", "").host, "second.test");
  EXPECT_EQ(manager.getDomain("new", "").host, "new.test");
  std::error_code ignored;
  std::filesystem::remove(fileOf(otherParams), ignored);
}

// Signs `user` in as the account tool does, without its signal: the
// records first, then the user id that makes them count.
void signIn(const std::string& user) {
  const std::string record = R"({"user_id": ")" + user + R"(", "coa_id": "c)" + user +
                             R"(", "company_id": "k)" + user + R"("})";
  registrytest::setManagerText(user, "userCustomDomainParamsInfo", record);
  registrytest::setManagerText(user, "userRegionDomainParamsInfo", record);
  registrytest::setManagerText("", "UsingUserId", user);
}

// An account source asking `url` for its documents.
template <typename Source>
class WithUrl : public Source {
 public:
  WithUrl(KConfigChainOwner* owner, std::string url) : Source(owner), url_(std::move(url)) {}
  bool init() override { return this->initWithUrls({url_}); }

 private:
  std::string url_;
};

// The request of `user`'s custom account file.
std::vector<std::string> customRequestOf(const std::string& user) {
  return accountRequestParams({"https://custom.test"}, AccountParams{user, "c" + user, "k" + user});
}

// The request of `user`'s region account file.
std::vector<std::string> regionRequestOf(const std::string& user) {
  return accountRequestParams({"https://region.test"}, AccountParams{user, "c" + user, "k" + user});
}

// A manager that runs `afterUpdate` once, right after the next account
// update a callback asks for.
class UpdateHookManager : public KDomainConfigsMgr {
 public:
  ~UpdateHookManager() override { stopChangeCallbacks(); }
  void updateAccount() override {
    KDomainConfigsMgr::updateAccount();
    if (armed.exchange(false)) afterUpdate();
  }
  std::function<void()> afterUpdate;
  std::atomic<bool> armed{false};
};

// The second user is signed in while a program runs, and one of the two
// signals of that change is reset away by another program before this one
// sees it: the other signal, or the follow-up of the one it saw, brings
// the second user's document all the same.
//
// When both of its signals are lost, the follow-up of another source's
// signal brings it. And the account files' signal alone follows the user
// before it reads: its answer is right as soon as it returns, before any
// follow-up, and it reads the region source's file as well as the custom
// one's.
TEST(AccountFollowUp, ASignInOrANewUsersFileWhoseSignalWasLostIsStillFollowed) {
  enum class Lost {
    kSignIn,
    kFileAfterTheUpdate,
    kBoth,
    kSignInFilesCallAlone,
    kOtherFile,
    kRegionFileCallAlone
  };
  const struct {
    const char* row;
    Lost lost;
  } cases[] = {
      {"the sign-in's signal lost, the account files' signal seen", Lost::kSignIn},
      {"the sign-in seen, the file replaced unsignalled just after the update read it",
       Lost::kFileAfterTheUpdate},
      {"both account signals lost, another source's signal seen", Lost::kBoth},
      {"the sign-in's signal lost, the account files read at once", Lost::kSignInFilesCallAlone},
      {"another source's signal lost, the account files' signal seen", Lost::kOtherFile},
      {"the same user's region file published, the account files read at once",
       Lost::kRegionFileCallAlone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    testsupport::RegistrySandbox registry;
    testsupport::TempDir objects;
    testsupport::EnvironmentOverride objectFolder("DOMAINSVC_OBJECT_DIR", objects.file("objects"));
    ScopedHandle accountEvent(CreateEventA(nullptr, TRUE, FALSE, kAccountChangedEvent));
    ScopedHandle filesEvent(CreateEventA(nullptr, TRUE, FALSE, kAccountCacheChangedEvent));
    const std::string otherEvent = testsupport::freshEventName("account", "other");
    const std::vector<std::string> otherParams = {testsupport::freshEventName("account", "o")};
    ScopedHandle other(CreateEventA(nullptr, TRUE, FALSE, otherEvent.c_str()));
    ASSERT_TRUE(accountEvent && filesEvent && other);
    signIn("1001");
    publish(customRequestOf("1001"), "custom-1001.test");
    publish(otherParams, "other.test", "other");
    UpdateHookManager manager;
    manager.linkSource(new WithUrl<KAccountCustomDomainConfig>(&manager, "https://custom.test"));
    manager.linkSource(new WithUrl<KAccountRegionDomainConfig>(&manager, "https://region.test"));
    manager.linkSource(new FileSource(&manager, otherEvent, otherParams),
                       KDomainConfigsMgr::SourceRole::kShared);
    ASSERT_EQ(manager.getDomain("docs", "").host, "custom-1001.test");
    ASSERT_EQ(manager.getDomain("other", "").host, "other.test");

    if (c.lost == Lost::kRegionFileCallAlone) {
      publish(regionRequestOf("1001"), "region-1001.test", "drive");
      manager.refreshAccountFiles();
      EXPECT_EQ(manager.getDomain("drive", "").host, "region-1001.test");
    } else if (c.lost == Lost::kOtherFile) {
      // The account files' follow-up looks at every listened file.
      publish(otherParams, "other-2.test", "other");
      ASSERT_TRUE(SetEvent(filesEvent.get()));
      EXPECT_TRUE(answers(manager, "other-2.test", "other"))
          << "still " << manager.getDomain("other", "").host;
    } else if (c.lost == Lost::kBoth) {
      signIn("1002");
      publish(customRequestOf("1002"), "custom-1002.test");
      ASSERT_TRUE(SetEvent(other.get()));
    } else if (c.lost == Lost::kSignInFilesCallAlone) {
      signIn("1002");
      publish(customRequestOf("1002"), "custom-1002.test");
      manager.refreshAccountFiles();
      EXPECT_EQ(manager.getDomain("docs", "").host, "custom-1002.test");
    } else if (c.lost == Lost::kSignIn) {
      signIn("1002");
      publish(customRequestOf("1002"), "custom-1002.test");
      ASSERT_TRUE(SetEvent(filesEvent.get()));
    } else {
      publish(customRequestOf("1002"), "custom-1002-first.test");
      signIn("1002");
      manager.afterUpdate = [] { publish(customRequestOf("1002"), "custom-1002.test"); };
      manager.armed = true;
      ASSERT_TRUE(SetEvent(accountEvent.get()));
    }
    if (c.lost != Lost::kOtherFile && c.lost != Lost::kRegionFileCallAlone) {
      EXPECT_TRUE(answers(manager, "custom-1002.test"))
          << "still " << manager.getDomain("docs", "").host;
    }
    if (c.lost == Lost::kFileAfterTheUpdate) {
      EXPECT_FALSE(manager.armed) << "no account update ran";
    }
    std::error_code ignored;
    for (const char* user : {"1001", "1002"}) {
      std::filesystem::remove(fileOf(customRequestOf(user)), ignored);
      std::filesystem::remove(fileOf(regionRequestOf(user)), ignored);
    }
    std::filesystem::remove(fileOf(otherParams), ignored);
  }
}

}  // namespace
}  // namespace kdms

#include "tools/domainctl/cache_publish.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/config_file_reader.h"
#include "integrity/md5_hex.h"
#include "platform/handles/scoped_handle.h"
#include "platform/registry/registry_settings.h"
#include "platform/text/ascii_case.h"
#include "platform/win32/win32.h"
#include "sources/account_domain_config.h"
#include "sources/account_params.h"
#include "sources/online_domain_config.h"
#include "sources/online_domain_config_base.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/shown_path.h"
#include "tools/domainctl/writer_side.h"

namespace domainctl {
namespace {

// Long enough for any writer's turn, short enough that a hung one is told.
constexpr DWORD kLockWaitMs = 60000;
const char kWriterSuffix[] = ".publish-";

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string lockNameOf(const std::string& cachePath) {
  std::string name = fileNameOf(cachePath);
  for (char& c : name) c = kdms::asciiLowerUnit(c);
  return "_#_NUV_DOMAIN_CONFIG_CACHE_WRITER_" + name + "_#_";
}

// Holds the writers' mutex of one cache file for its scope.
class WriterLock {
 public:
  WriterLock(const std::string& cachePath, std::ostream& err) {
    const std::string name = lockNameOf(cachePath);
    mutex_.reset(CreateMutexA(nullptr, FALSE, name.c_str()));
    if (!mutex_) {
      err << "domainctl: cannot make the writers' lock '" << name << "' (error " << GetLastError()
          << "); check the folder of named objects (DOMAINSVC_OBJECT_DIR) is yours\n";
      return;
    }
    // An abandoned lock is a writer killed in its turn: what it left is
    // put right before this one's turn.
    const DWORD waited = WaitForSingleObject(mutex_.get(), kLockWaitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!held_)
      err << "domainctl: another writer of '" << shownPath(cachePath)
          << "' has held it for a minute; end it, then publish again\n";
  }
  ~WriterLock() {
    if (held_) ReleaseMutex(mutex_.get());
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  bool held() const { return held_; }

 private:
  kdms::ScopedMutex mutex_;
  bool held_ = false;
};

// A process id that runs now, other than this one (this one is not
// publishing while it repairs).
bool otherProcessRuns(DWORD id) {
  if (id == GetCurrentProcessId()) return false;
  kdms::ScopedProcess process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  return !GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE;
}

// The digest of a file as the library reads it; empty when it does not read.
std::string digestOf(const std::string& path) {
  std::string content;
  return kdms::readConfigFile(path, content) ? kdms::md5Hex(content) : std::string();
}

// Replaces `to` by `from`. A reader holding the old file open may refuse
// the replacement for a moment on Windows, so it is tried again.
bool replaceFile(const std::string& from, const std::string& to) {
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::rename(systemPath(from), systemPath(to), error);
    if (!error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The writers' files beside `cachePath` whose process no longer runs.
std::vector<std::string> leftWriterFiles(const std::string& cachePath) {
  const std::string prefix = fileNameOf(cachePath) + kWriterSuffix;
  std::vector<std::string> left;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(systemPath(folderOf(cachePath)), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().u8string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string id = name.substr(prefix.size());
    if (id.empty() || id.size() > 10 || id.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const unsigned long pid = std::strtoul(id.c_str(), nullptr, 10);
    if (pid > 0xFFFFFFFFul || otherProcessRuns(static_cast<DWORD>(pid))) continue;
    left.push_back(folderOf(cachePath) + "\\" + name);
  }
  return left;
}

// The repair itself; the caller holds the lock.
bool repairHeld(const std::string& cachePath, CacheRepair& found, std::ostream& err) {
  const std::string digestName = kdms::cacheDigestValueName(cachePath);
  const std::string stored = kdms::readDomainMgrValue(digestName, "");
  std::string onDisk = digestOf(cachePath);
  for (const std::string& left : leftWriterFiles(cachePath)) {
    // Killed after storing its digest, before the rename: its turn is
    // finished for it.
    if (!stored.empty() && stored != onDisk && digestOf(left) == stored &&
        replaceFile(left, cachePath)) {
      onDisk = stored;
      found.completed = true;
      continue;
    }
    std::error_code error;
    if (std::filesystem::remove(systemPath(left), error)) ++found.removed;
  }
  std::error_code error;
  found.present = std::filesystem::exists(systemPath(cachePath), error);
  // A digest whose file never arrived names nothing.
  if (!found.present && !stored.empty() && !deleteDomainMgrValue(digestName, "", err))
    return false;
  found.matches = found.present ? !stored.empty() && stored == onDisk : true;
  return true;
}

}  // namespace

bool isCacheKind(const std::string& kind) {
  return kind == "online" || kind == "account-custom" || kind == "account-region";
}

bool cacheTargetOf(const std::string& kind, CacheTarget& target, std::ostream& err) {
  target = CacheTarget();
  target.kind = kind;
  if (kind == "online") {
    target.requestUrls = kdms::KOnlineDomainConfig::requestUrls();
    target.requestParams = kdms::KOnlineDomainConfig::configuredRequestParams();
    target.event = kdms::kOnlineCacheChangedEvent;
    if (target.requestParams.empty()) {
      err << "domainctl: no online URL is configured (\"DomainCfgUrl\"); set one with "
             "'domainctl settings set DomainCfgUrl value URL'\n";
      return false;
    }
  } else {
    const bool custom = kind == "account-custom";
    const char* urlKey = custom ? "AccountCustomDomainCfgUrl" : "AccountRegionDomainCfgUrl";
    const char* record = custom ? "userCustomDomainParamsInfo" : "userRegionDomainParamsInfo";
    const std::vector<std::string> urls = kdms::configuredAccountUrls(urlKey);
    if (urls.empty()) {
      err << "domainctl: no account URL is configured (\"" << urlKey
          << "\"); set one with 'domainctl settings set " << urlKey << " value URL'\n";
      return false;
    }
    kdms::AccountParams params;
    kdms::readAccountParams(record, params);
    target.userId = params.userId;
    if (params.userId.empty()) {
      err << "domainctl: nobody is signed in (\"UsingUserId\"); sign one in with 'domainctl "
             "account sign-in USER_ID --coa ID'\n";
      return false;
    }
    target.requestParams = kdms::accountRequestParams(urls, params);
    target.requestUrls = target.requestParams;
    target.event = kdms::kAccountCacheChangedEvent;
    if (target.requestParams.empty()) {
      err << "domainctl: user '" << params.userId << "' has no coa_id or company_id in \""
          << record << "\"; sign in again with --coa or --company\n";
      return false;
    }
  }
  target.cachePath = kdms::cacheFilePathFor(target.requestParams);
  if (target.cachePath.empty()) {
    failure(err, "the user's application-data folder is not known; set the user's AppData folder");
    return false;
  }
  return true;
}

bool publishCacheFile(const CacheTarget& target, const std::string& content, std::ostream& err) {
  return publishCacheFile(target.cachePath, content, target.event, err);
}

bool repairCacheFile(const std::string& cachePath, const char* event, CacheRepair& found,
                     std::ostream& err) {
  WriterLock lock(cachePath, err);
  if (!lock.held() || !repairHeld(cachePath, found, err)) return false;
  return signalEvent(event, err);
}

bool publishCacheFile(const std::string& cachePath, const std::string& content, const char* event,
                      std::ostream& err, const PublishStepObserver& observer) {
  const auto at = [&observer](const char* step) {
    if (observer) observer(step);
  };
  std::error_code error;
  std::filesystem::create_directories(systemPath(folderOf(cachePath)), error);
  if (error) {
    err << "domainctl: cannot make the folder of '" << shownPath(cachePath)
        << "'; check that you may write below it\n";
    return false;
  }
  WriterLock lock(cachePath, err);
  if (!lock.held()) return false;
  at("locked");
  CacheRepair found;
  if (!repairHeld(cachePath, found, err)) return false;
  at("repaired");

  // Written beside the cache file, so that the rename stays on one volume.
  const std::string tempPath =
      cachePath + kWriterSuffix + std::to_string(GetCurrentProcessId());
  const auto fail = [&](const std::string& why) {
    std::filesystem::remove(systemPath(tempPath), error);
    if (!why.empty()) err << "domainctl: " << why << '\n';
    return false;
  };
  {
    std::ofstream out(systemPath(tempPath), std::ios::binary | std::ios::trunc);
    const size_t half = content.size() / 2;
    out.write(content.data(), static_cast<std::streamsize>(half));
    out.flush();
    at("half-written");
    out.write(content.data() + half, static_cast<std::streamsize>(content.size() - half));
    out.close();
    if (!out) return fail("cannot write '" + shownPath(tempPath) + "'; check the disk");
  }
  at("written");
  // The digest of the file as the library will read it.
  const std::string digest = digestOf(tempPath);
  if (digest.empty()) return fail("cannot read back '" + shownPath(tempPath) + "'; check the disk");
  if (!writeDomainMgrValue(kdms::cacheDigestValueName(cachePath), "", digest, err))
    return fail("");
  at("digest-stored");
  if (!replaceFile(tempPath, cachePath))
    return fail("cannot replace '" + shownPath(cachePath) +
                "'; check that you may write it, then publish again");
  at("replaced");
  if (!signalEvent(event, err)) return false;
  at("signalled");
  return true;
}

}  // namespace domainctl

// The writer's side of a cache file, shared by every command that plays
// the suite's downloading process (publish, fetch): which file a source
// reads now, and the one way a new content gets there.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace domainctl {

// The cache file a source of the library reads with this machine's
// settings (the configuration center of the program folder, the registry,
// the signed-in user).
struct CacheTarget {
  std::string kind;  // "online", "account-custom" or "account-region"
  // What a writer asks the service for, in the library's order: each
  // configured URL with its request parameters once.
  std::vector<std::string> requestUrls;
  // The list the library names the file by (for the online source each URL
  // carries its parameters twice, as the source builds it).
  std::vector<std::string> requestParams;
  std::string cachePath;  // the library's form
  const char* event = nullptr;
  std::string userId;  // the account sources: whose file it is
};

// True for the three source names a writer can publish for.
bool isCacheKind(const std::string& kind);

// Fills `target` for `kind`. False, with a one-line message on `err`, when
// the source has no cache file now (no URL configured, nobody signed in,
// a user without ids, no application-data folder).
bool cacheTargetOf(const std::string& kind, CacheTarget& target, std::ostream& err);

// Publishes `content` (the cache file's bytes: the encrypted document) as
// the target's cache file: written beside it, its digest as the library
// will read it stored under "CfgSign", moved into place, the source's
// event signalled. False, with a message, when any step fails; a failure
// before the move leaves the old file in place.
bool publishCacheFile(const CacheTarget& target, const std::string& content, std::ostream& err);

}  // namespace domainctl

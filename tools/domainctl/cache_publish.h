// The writer's side of a cache file, shared by every command that plays
// the suite's downloading process (publish, fetch) and by the test and
// benchmark hosts that write cache files: which file a source reads now,
// and the one way a new content gets there.
//
// Writers of one cache file take turns: each holds a named mutex of that
// file ("_#_NUV_DOMAIN_CONFIG_CACHE_WRITER_" + its lower-case file name +
// "_#_") across the file, its digest ("CfgSign/" + its file name) and the
// signal, so that after any number of racing writers the file on disk and
// its digest are one writer's. A writer killed in the middle leaves at most
// a "FILE.publish-PID" beside the file and a digest that names it; the next
// writer, holding the lock, completes that (moves the file into place when
// it is the one the digest names) or removes it, before its own turn.
#pragma once

#include <functional>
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
// the target's cache file through publishCacheFile below.
bool publishCacheFile(const CacheTarget& target, const std::string& content, std::ostream& err);

// Where a publish stands, for a test host that holds or ends the writer
// between its steps: "locked", "repaired", "half-written", "written",
// "digest-stored", "replaced", "signalled".
using PublishStepObserver = std::function<void(const char* step)>;

// Makes `content` (the file's bytes, already encrypted) the cache file at
// `cachePath` (the library's form), stores its digest as the library will
// read it and sets the manual-reset event `event`. Waits for the file's
// other writers (at most a minute). False, with a message naming what to
// do, when a step fails; what was written before the failure is put right
// by the next writer.
bool publishCacheFile(const std::string& cachePath, const std::string& content, const char* event,
                      std::ostream& err, const PublishStepObserver& observer = {});

// What a repair found.
struct CacheRepair {
  int removed = 0;         // files of killed writers removed
  bool completed = false;  // a killed writer's file moved into place
  bool matches = false;    // the file and its digest agree now
  bool present = false;    // the cache file exists
};

// Under the same lock, completes or undoes what a killed writer of
// `cachePath` left: its "FILE.publish-PID" files (those of a process that
// no longer runs), and a digest whose file is gone (removed). A file whose
// digest is missing or another one's stays as it is: only a new publish
// can mend it. Sets `event` at the end, so that programs that missed a
// killed writer's signal read the file again. False, with a message, when
// the lock or a step failed.
bool repairCacheFile(const std::string& cachePath, const char* event, CacheRepair& found,
                     std::ostream& err);

}  // namespace domainctl

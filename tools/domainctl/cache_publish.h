// Writing a cache file as the suite's writers must: the one road every
// writer of cache files the project ships takes (domainctl publish, batch,
// fetch, the test and benchmark hosts).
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

namespace domainctl {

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

// The folder that holds the files of named events and mutexes, and the
// life of those files. Internal to posix/.
//
// Which folder: the first of
//   1. $DOMAINSVC_OBJECT_DIR, when set and not empty;
//   2. $XDG_RUNTIME_DIR/domainsvc-objects, when XDG_RUNTIME_DIR is set and
//      not empty (a folder the system gives the user alone);
//   3. $HOME/.cache/domainsvc-objects-<host name> ($HOME when absolute,
//      else the home folder the user database gives), ~/.cache created
//      with mode 0700 when missing. Below the user's home no one else can
//      create it first. The host name keeps the hosts that share a home
//      over the network apart: a futex wakes only the processes of one
//      host, so they must not share objects. (Programs started after the
//      host is renamed use another folder than those started before.);
//   4. /tmp/domainsvc-objects-<uid>, only for a user without a home.
// The folder is created with mode 0700. One that is a symbolic link, is
// owned by another user or is writable by group or others is refused
// (ERROR_ACCESS_DENIED): whoever could place or replace files in it could
// spoof or steal every name.
//
// Life of an object file: every process holding an object keeps a shared
// flock on the file, on one open file description per holding. Opening,
// creating and removing an object file all happen under an exclusive
// flock of the folder itself, so across all processes one at a time. The
// test "nobody holds it" is taking the file's flock exclusively without
// blocking: it succeeds only when no process holds the object (a crashed
// holder's locks went with it). Under the folder's lock no one can start
// holding meanwhile, so the one who found that out may act on it:
// - the last holder to release (closing its last handle, or at process
//   exit for holdings never closed) removes the file;
// - an opener that finds a file nobody holds removes it and, to create,
//   makes a new file: processes that still map the old one (one exiting)
//   never see it change;
// - the first open of a folder in a process removes every object file in
//   it that nobody holds: what holders that crashed left behind. Only
//   files of an object's size and mark go (the folder may be one the user
//   named that holds other files); one whose creator died before marking
//   it goes when its name is next opened.
// A process that opens a name while its last holder removes it therefore
// either comes first and holds the old object (then it is no longer the
// last holder's to remove) or comes after and finds no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/posix/types.h"

namespace win32posix {

// Every object file holds one page, starting with kObjectMagic once its
// creator has set it up.
constexpr size_t kObjectFileSize = 4096;
constexpr uint32_t kObjectMagic = 0x44535953u;  // "DSYS"

// The folder named objects live in now, as the environment says; empty
// (no folder) where the defaults are refused (internal/own_folders.h).
std::string objectFolderPath();

// Holds the folder open and locked for as long as it lives. A failure
// leaves dir() at -1 with the last error set. `create` makes the folder
// when it is missing, and a folder's first opening in this process
// sweeps it (see above).
class FolderGuard {
 public:
  FolderGuard(const std::string& path, bool create);
  ~FolderGuard();
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  int dir() const { return dir_; }

 private:
  int dir_;
};

// Takes a file's flock, retrying when a signal interrupts.
int lockFile(int fd, int operation);

// A process's holding of one object file: the open file whose shared lock
// keeps the object alive. Destroying it releases the holding, and so does
// the exit of the process that made it, when it was never destroyed.
class ObjectFileHold {
 public:
  // `fd` holds the shared lock on `file` in `folder`; owned from now on.
  ObjectFileHold(int fd, std::string folder, std::string file);
  ~ObjectFileHold();
  ObjectFileHold(const ObjectFileHold&) = delete;
  ObjectFileHold& operator=(const ObjectFileHold&) = delete;

  // Releases the holding now: under the folder's lock, removes the file
  // when no one else holds it, and closes it. Only the process that made
  // the holding acts on the lock; a forked child only closes its copy.
  void release();

  // What releasing needs, taken out of the holding under the holdings'
  // lock, so that the exit handler and a closing thread never both act.
  struct Released {
    int fd = -1;
    std::string folder;
    std::string file;
    int owner = 0;
  };
  Released takeLocked();
  static void finish(const Released& released);

 private:
  int fd_;  // -1 once released
  const std::string folder_;
  const std::string file_;
  const int owner_;  // the process that made it
};

}  // namespace win32posix

// The user the calling thread acts as, for the lookups that depend on it
// (the user's hive, the user's folders). Internal to posix/.
#pragma once

#include <sys/types.h>

namespace win32posix {

// The user the calling thread impersonates, else the process's effective
// user (geteuid()).
uid_t currentUserId();

// Makes the calling thread act as `uid` until clearThreadUser(), without
// changing the process's credentials: only the layer's lookups follow it.
void setThreadUser(uid_t uid);
void clearThreadUser();

// True, with *uid set, when the calling thread acts as another user.
bool threadUser(uid_t* uid);

}  // namespace win32posix

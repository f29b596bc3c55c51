#include "platform/win32/posix/internal/identity.h"

#include <unistd.h>

namespace win32posix {
namespace {

// Per thread, as a Windows thread token is; each module that links the
// layer keeps its own copy.
struct ThreadUser {
  bool set = false;
  uid_t uid = 0;
};
thread_local ThreadUser g_thread_user;

}  // namespace

uid_t currentUserId() { return g_thread_user.set ? g_thread_user.uid : geteuid(); }

void setThreadUser(uid_t uid) { g_thread_user = ThreadUser{true, uid}; }

void clearThreadUser() { g_thread_user = ThreadUser{}; }

bool threadUser(uid_t* uid) {
  if (!g_thread_user.set) return false;
  if (uid != nullptr) *uid = g_thread_user.uid;
  return true;
}

}  // namespace win32posix

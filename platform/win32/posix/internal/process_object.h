// The object behind a process handle. Internal to posix/.
#pragma once

#include <sys/types.h>

#include "platform/win32/posix/internal/kernel_object.h"

namespace win32posix {

// Holds the process's /proc folder open: files read through it belong to
// that process, or fail once it has ended, whatever process reuses its id.
class ProcessObject : public KernelObject {
 public:
  ProcessObject(int procFolder, DWORD access) : folder_(procFolder), access_(access) {}
  ~ProcessObject() override;

  DWORD access() const { return access_; }
  // The process's effective user; false once the process has ended.
  bool effectiveUser(uid_t* uid) const;
  // False while the process runs; true once it has ended, with its exit
  // code in *code (0 once it has been reaped, when none is left to read).
  bool ended(DWORD* code) const;

 private:
  int folder_;
  DWORD access_;
};

// The effective user of the process whose /proc folder is `procFolder`.
bool effectiveUserOf(int procFolder, uid_t* uid);

}  // namespace win32posix

// One registry pass for a scope: the reads the calling thread makes in it
// take each hive as it was at the first read of it there, its file checked
// once (a chain build reads some thirty values). A write another process
// makes meanwhile is seen after the scope. On Windows each read asks the
// system, as always; the scope changes nothing there.
#pragma once

#include "platform/win32/win32.h"

namespace kdms {

class RegistryPass {
 public:
  RegistryPass() {
#ifndef _WIN32
    RegistryPassBegin();
#endif
  }
  ~RegistryPass() {
#ifndef _WIN32
    RegistryPassEnd();
#endif
  }
  RegistryPass(const RegistryPass&) = delete;
  RegistryPass& operator=(const RegistryPass&) = delete;
};

}  // namespace kdms

// Move-only owner of a loaded module: frees it when it goes.
#pragma once

#include "platform/handles/scoped_generic.h"
#include "platform/win32/win32.h"

namespace kdms {

struct ModuleTraits {
  using Handle = HMODULE;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle module) { return module != nullptr; }
  static void close(Handle module) { FreeLibrary(module); }
};

using ScopedModule = ScopedGeneric<ModuleTraits>;

}  // namespace kdms

// Move-only owner of a C stream: closes it when it goes.
#pragma once

#include <cstdio>

#include "platform/handles/scoped_generic.h"

namespace kdms {

struct StdFileTraits {
  using Handle = std::FILE*;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle file) { return file != nullptr; }
  static void close(Handle file) { std::fclose(file); }
};

using ScopedFile = ScopedGeneric<StdFileTraits>;

}  // namespace kdms

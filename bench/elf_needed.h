// The libraries a shared object names as needed (its DT_NEEDED entries),
// so that a start-up figure can tell their loading from the object's own.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The names, in order, of a native 64-bit ELF file; empty when `path` is
// no such file.
std::vector<std::string> neededLibraries(const std::string& path);

}  // namespace bench

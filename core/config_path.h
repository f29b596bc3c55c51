// File paths as sources record and compare them.
#pragma once

#include <string>

namespace kdms {

// Every "/" becomes "\" and every run of "\" collapses into one. Nothing
// else changes (letter case, drive, "." and "..", a trailing "\").
std::string normalizeConfigPath(const std::string& path);

}  // namespace kdms

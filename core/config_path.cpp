/*
 * Makes differently separated paths comparable in one pass: "C:/a//b" and "C:\a\/b" both give
 * "C:\a\b".
 */
#include "core/config_path.h"

namespace kdms {

std::string normalizeConfigPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace kdms

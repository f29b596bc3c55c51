/*
 * Gives paths one spelling and compares them without regard to ASCII case.
 */
#include "core/config_path.h"

#include "platform/text/ascii_case.h"

namespace kdms {

std::string normalizeConfigPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/') c = '\\';
    // The slash is converted first, so a mixed run like "a/\b" also becomes "a\b".
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out.push_back(c);
  }
  return out;
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && asciiLower(a) == asciiLower(b);
}

}  // namespace kdms

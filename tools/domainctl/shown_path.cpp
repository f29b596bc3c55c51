/*
 * Swaps separators one byte at a time, which leaves multibyte UTF-8 characters whole.
 */
#include "tools/domainctl/shown_path.h"

namespace domainctl {

std::string shownPath(std::string path) {
#ifndef _WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

std::filesystem::path systemPath(const std::string& path) {
  return std::filesystem::u8path(shownPath(path));
}

}  // namespace domainctl

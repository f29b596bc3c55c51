/*
 * Cuts a text at its commas in one left-to-right scan, so "a,,b," gives "a" and "b".
 */
#include "core/list_split.h"

namespace kdms {

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) pieces.push_back(text.substr(start, comma - start));
    // After the last piece this is size() + 1, which ends the loop.
    start = comma + 1;
  }
  return pieces;
}

}  // namespace kdms

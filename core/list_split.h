// Splitting of configured lists (file names, URLs, service names).
#pragma once

#include <string>
#include <vector>

namespace kdms {

// The pieces of `text` between commas, in order. Empty pieces are dropped;
// the others are kept exactly, blanks included.
std::vector<std::string> splitList(const std::string& text);

}  // namespace kdms

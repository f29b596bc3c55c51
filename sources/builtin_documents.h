// The configuration documents compiled into the library.
#pragma once

#include <map>
#include <string>

#include "platform/text/wide_string.h"

namespace kdms {

// Document texts (UTF-16, NUL-terminated) by key ("domain_cn"). Built when
// the library is loaded and read-only afterwards, so any thread may read it.
const std::map<std::string, const WCHAR*>& builtInDocuments();

}  // namespace kdms

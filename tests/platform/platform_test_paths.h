// Paths of the tests' own program folder, in both forms.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/text/text_convert.h"
#include "tests/support/host.h"

namespace platformtest {

// The folder of the running test program, in the system's own form.
inline std::string programFolder() { return testsupport::programFolder(); }

// A POSIX path in the form the win32 layer takes and returns.
inline WString windowsForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return kdms::utf8ToWide(path);
}

inline WString wide(const std::string& utf8) { return kdms::utf8ToWide(utf8); }

}  // namespace platformtest

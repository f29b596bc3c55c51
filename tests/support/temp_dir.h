// A real folder for one test, removed with everything in it at the end,
// and whole-file helpers that report failures as test failures. The
// GoogleTest face of tests/support/files.h.
#pragma once

#include <string>

#include "tests/support/files.h"

namespace testsupport {

// A TempFolder whose failure to be made fails the test.
class TempDir : public TempFolder {
 public:
  TempDir();
};

// Whole-file helpers; failures are reported as gtest failures.
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
void copyFile(const std::string& from, const std::string& to);

}  // namespace testsupport

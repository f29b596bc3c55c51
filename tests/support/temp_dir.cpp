/*
 * Turns failures of the plain file helpers into gtest failures; the checks are EXPECTs, so a test
 * runs on after one.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace testsupport {

TempDir::TempDir() { EXPECT_FALSE(path().empty()) << failure(); }

void writeFile(const std::string& path, const std::string& content) {
  EXPECT_TRUE(tryWriteFile(path, content)) << "cannot write " << path;
}

std::string readFile(const std::string& path) {
  std::string content;
  // After a failed read the caller still gets a string.
  EXPECT_TRUE(tryReadFile(path, &content)) << "cannot read " << path;
  return content;
}

void copyFile(const std::string& from, const std::string& to) {
  std::string why;
  EXPECT_TRUE(tryCopyFile(from, to, &why)) << why;
}

}  // namespace testsupport

// A real folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder in the system's own form (UTF-8), without a trailing
  // separator. Every path the helpers take is UTF-8 too.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers; failures are reported as gtest failures.
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
void copyFile(const std::string& from, const std::string& to);

// A path in the library's form ("\" separators) as this system's file
// functions take it.
std::string systemPath(std::string path);

}  // namespace testsupport

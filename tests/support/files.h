// Temporary folders and whole files, for tests and benchmarks alike: every
// failure is a plain result, never a test failure, so that programs
// without GoogleTest can use them.
#pragma once

#include <string>

namespace testsupport {

// A fresh folder below the system's temporary folder, removed with
// everything in it at the end. path() is empty when none could be made.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder in the system's own form (UTF-8), without a trailing
  // separator. Every path the helpers take is UTF-8 too.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Why no folder could be made; empty when one was.
  const std::string& failure() const { return failure_; }

 private:
  std::string path_;
  std::string failure_;
};

// A path in the library's form ("\" separators) as this system's file
// functions take it.
std::string systemPath(std::string path);

// Replaces the file's content; false when it cannot be written whole.
bool tryWriteFile(const std::string& path, const std::string& content);
// The whole file into *content; false, leaving it as it was, when the
// file cannot be read.
bool tryReadFile(const std::string& path, std::string* content);
// Copies the content (following links) over any file at `to`, which then
// takes the source's permissions where the system has them, so that a
// program stays runnable.
// False, with the reason in *why, when it fails.
bool tryCopyFile(const std::string& from, const std::string& to, std::string* why);
// Makes the folder and any missing parent; true when it exists afterwards.
bool makeFolders(const std::string& path);

}  // namespace testsupport

// A program folder laid out for a test or a benchmark: files copied in
// (the library, the configuration center, programs), the marker that makes
// the folder an installation, the configuration center's settings.
// Programs copied in run there as real processes and find the library and
// the center beside themselves. Every failure is a plain result, never a
// test failure; the GoogleTest face (test_program_folder.h) fails the test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace testsupport {

class ProgramFolder {
 public:
  // Told of every failure, as it happens, with what failed.
  using Report = std::function<void(const std::string& why)>;

  // An empty temporary folder, removed with everything in it at the end.
  explicit ProgramFolder(Report report = nullptr);
  // The folder `path` (made with any missing parent), left in place.
  ProgramFolder(const std::string& path, Report report);
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  // The folder, in the system's own form; empty when none could be made.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The first failure; empty while none happened.
  const std::string& failure() const { return failure_; }

  // Copies the file at `from` in as `name` (keeping its permissions, so
  // that a program stays runnable); its path here.
  std::string add(const std::string& from, const std::string& name);
  // The marker, an empty file.
  void addMarker();
  // The configuration center's settings file.
  void writeSettings(const std::string& json);
  void remove(const std::string& name);

  // Runs the program `name` of this folder with the arguments, to its end.
  ProcessResult run(const std::string& name, const std::vector<std::string>& args) const;

 private:
  void failed(const std::string& why);

  std::unique_ptr<TempFolder> temporary_;  // null for a folder given by path
  std::string path_;
  Report report_;
  std::string failure_;
};

}  // namespace testsupport

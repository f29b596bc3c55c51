// A program folder of one test's own in a temporary folder, removed with
// everything in it at the end: the build's files a case needs copied in,
// the marker that makes the folder an installation, the configuration
// center's settings. Programs copied in run there as real processes and
// find the library and the center beside themselves. A failed copy or
// write fails the test.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A file of the build's program folder (the library, domainctl, ...).
std::string builtFile(const std::string& name);

class ProgramFolder {
 public:
  // An empty folder; each case lays in what it is about.
  ProgramFolder() = default;

  const TempDir& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

  // What a host of the library needs beside it, from the build's program
  // folder: the library, the configuration center and the marker.
  void addLibraryFiles();
  // Copies the file at `from` in as `name`; its path here.
  std::string add(const std::string& from, const std::string& name);
  // The marker, an empty file.
  void addMarker();
  // The configuration center's settings file.
  void writeSettings(const std::string& json);
  void remove(const std::string& name);

  // Runs the program `name` of this folder with the arguments, to its end.
  ProcessResult run(const std::string& name, const std::vector<std::string>& args) const;

 private:
  TempDir dir_;
};

}  // namespace testsupport

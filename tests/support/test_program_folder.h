// The GoogleTest face of the kit's ProgramFolder (program_folder.h): a
// program folder of one test's own in a temporary folder, where a failed
// copy or write fails the test, and the build's files a case needs.
#pragma once

#include <string>

#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A file of the build's program folder (the library, domainctl, ...).
std::string builtFile(const std::string& name);

class TestProgramFolder : public ProgramFolder {
 public:
  // An empty folder; each case lays in what it is about.
  TestProgramFolder();

  // What a host of the library needs beside it, from the build's program
  // folder: the library, the configuration center and the marker.
  void addLibraryFiles();
};

}  // namespace testsupport

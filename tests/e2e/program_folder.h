// A program folder of its own for one test: the host, the library, the
// configuration center and the marker, copied from the build's folder,
// with settings the test writes. Commands run as a real process there.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace e2e {

class ProgramFolder {
 public:
  // Copies the build's program folder without its settings.
  ProgramFolder();

  void writeSettings(const std::string& json);
  void remove(const std::string& name);
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Runs domainctl from this folder with the given arguments.
  testsupport::ProcessResult domainctl(const std::vector<std::string>& args) const;
  // Copies the C host of the library in and runs it.
  testsupport::ProcessResult exportsProbe(const std::vector<std::string>& args);
  // Runs the lines of a batch script in one domainctl process.
  testsupport::ProcessResult batch(const std::string& script) const;

 private:
  testsupport::TempDir dir_;
};

// Settings text with the given switches (all on) and values.
std::string settings(const std::vector<std::string>& switchesOn,
                     const std::vector<std::vector<std::string>>& values);

}  // namespace e2e

// A program folder of its own for one test: domainctl beside the library,
// the configuration center and the marker, copied from the build's folder,
// with settings the test writes. Commands run as a real process there.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_program_folder.h"

namespace e2e {

class ProgramFolder : public testsupport::TestProgramFolder {
 public:
  // Copies the build's program folder without its settings.
  ProgramFolder();

  // Runs domainctl from this folder with the given arguments.
  testsupport::ProcessResult domainctl(const std::vector<std::string>& args) const;
  // Copies the C host of the library in and runs it.
  testsupport::ProcessResult exportsProbe(const std::vector<std::string>& args);
  // Runs the lines of a batch script in one domainctl process.
  testsupport::ProcessResult batch(const std::string& script) const;
};

// Settings text with the given switches (all on) and values.
std::string settings(const std::vector<std::string>& switchesOn,
                     const std::vector<std::vector<std::string>>& values);

}  // namespace e2e

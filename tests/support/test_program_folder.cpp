/*
 * Turns each failure a ProgramFolder reports into a GoogleTest failure.
 */
#include "tests/support/test_program_folder.h"

#include <gtest/gtest.h>

namespace testsupport {

std::string builtFile(const std::string& name) { return std::string(DSVC_BIN_DIR) + "/" + name; }

TestProgramFolder::TestProgramFolder()
    : ProgramFolder([](const std::string& why) { ADD_FAILURE() << why; }) {}

void TestProgramFolder::addLibraryFiles() {
  // ADD_FAILURE does not end the test, so the remaining files are still tried.
  for (const char* name : {DSVC_LIBRARY_FILE, "optionhub.dll"}) add(builtFile(name), name);
  addMarker();
}

}  // namespace testsupport

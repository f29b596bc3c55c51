/*
 * Fills a temporary folder with copies of built files and small written ones, then runs programs
 * from it by full path. What a program needs beside it must be added before run().
 */
#include "tests/support/program_folder.h"

#include <cstdio>

namespace testsupport {

std::string builtFile(const std::string& name) { return std::string(DSVC_BIN_DIR) + "/" + name; }

void ProgramFolder::addLibraryFiles() {
  // Each file keeps its build name, under which it is looked for beside the program.
  for (const char* name : {DSVC_LIBRARY_FILE, "optionhub.dll"}) add(builtFile(name), name);
  addMarker();
}

std::string ProgramFolder::add(const std::string& from, const std::string& name) {
  const std::string to = dir_.file(name);
  copyFile(from, to);
  return to;
}

void ProgramFolder::addMarker() { writeFile(dir_.file("brq.dll"), ""); }

void ProgramFolder::writeSettings(const std::string& json) {
  writeFile(dir_.file("optionhub.json"), json);
}

// The result is dropped, so removing a file that is not there is no failure.
void ProgramFolder::remove(const std::string& name) { std::remove(dir_.file(name).c_str()); }

ProcessResult ProgramFolder::run(const std::string& name,
                                 const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {dir_.file(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv);
}

}  // namespace testsupport

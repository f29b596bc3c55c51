/*
 * Lays out a folder, temporary or at a given path, and runs programs from it. Failed copies and
 * writes go through failed(), which keeps the first reason and passes each one to the report, and
 * the call still returns.
 */
#include "tests/support/program_folder.h"

#include <cstdio>
#include <utility>

namespace testsupport {

// Members are initialized in the order they are declared, so temporary_ must stay before path_,
// which reads from it.
ProgramFolder::ProgramFolder(Report report)
    : temporary_(new TempFolder), path_(temporary_->path()), report_(std::move(report)) {
  if (path_.empty()) failed(temporary_->failure());
}

ProgramFolder::ProgramFolder(const std::string& path, Report report)
    : path_(path), report_(std::move(report)) {
  if (!makeFolders(path_)) {
    failed("cannot make " + path_);
    path_.clear();
  }
}

void ProgramFolder::failed(const std::string& why) {
  if (failure_.empty()) failure_ = why;
  if (report_) report_(why);
}

std::string ProgramFolder::add(const std::string& from, const std::string& name) {
  const std::string to = file(name);
  std::string why;
  if (!tryCopyFile(from, to, &why)) failed(why);
  // The path comes back even when the copy failed; only failure() or the report tells.
  return to;
}

void ProgramFolder::addMarker() {
  if (!tryWriteFile(file("brq.dll"), "")) failed("cannot write " + file("brq.dll"));
}

void ProgramFolder::writeSettings(const std::string& json) {
  if (!tryWriteFile(file("optionhub.json"), json)) failed("cannot write " + file("optionhub.json"));
}

void ProgramFolder::remove(const std::string& name) { std::remove(file(name).c_str()); }

ProcessResult ProgramFolder::run(const std::string& name,
                                 const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {file(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv);
}

}  // namespace testsupport

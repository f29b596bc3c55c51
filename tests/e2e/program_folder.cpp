#include "tests/e2e/program_folder.h"

#include <cstdio>

#include "tests/support/host.h"

namespace e2e {
namespace {

const std::string kProgramFiles[] = {testsupport::exe("domainctl"), DSVC_LIBRARY_FILE,
                                     "optionhub.dll", "brq.dll"};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

ProgramFolder::ProgramFolder() {
  for (const std::string& name : kProgramFiles)
    testsupport::copyFile(std::string(DSVC_BIN_DIR) + "/" + name, dir_.file(name));
}

void ProgramFolder::writeSettings(const std::string& json) {
  testsupport::writeFile(dir_.file("optionhub.json"), json);
}

void ProgramFolder::remove(const std::string& name) { std::remove(dir_.file(name).c_str()); }

testsupport::ProcessResult ProgramFolder::domainctl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {dir_.file(testsupport::exe("domainctl"))};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProcess(argv);
}

testsupport::ProcessResult ProgramFolder::exportsProbe(const std::vector<std::string>& args) {
  const std::string probe = dir_.file(testsupport::exe("exports_probe"));
  testsupport::copyFile(DSVC_EXPORTS_PROBE, probe);
  std::vector<std::string> argv = {probe};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProcess(argv);
}

testsupport::ProcessResult ProgramFolder::batch(const std::string& script) const {
  testsupport::writeFile(dir_.file("script.txt"), script);
  return domainctl({"batch", dir_.file("script.txt")});
}

std::string settings(const std::vector<std::string>& switchesOn,
                     const std::vector<std::vector<std::string>>& values) {
  std::string json = "{\"switches\": {";
  for (size_t i = 0; i < switchesOn.size(); ++i)
    json += (i ? ", " : "") + quoted(switchesOn[i]) + ": true";
  json += "}, \"values\": {";
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& v = values[i];  // section, name, value
    json += (i ? ", " : "") + quoted(v[0]) + ": {" + quoted(v[1]) + ": " + quoted(v[2]) + "}";
  }
  return json + "}}";
}

}  // namespace e2e

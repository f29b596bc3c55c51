/*
 * Copies the built library files and domainctl into the folder when it is constructed, then starts
 * each program from there by the same platform file name it was stored under. Settings are
 * separate: settings() only composes the JSON text.
 */
#include "tests/e2e/program_folder.h"

#include "tests/support/host.h"

namespace e2e {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

ProgramFolder::ProgramFolder() {
  addLibraryFiles();
  add(testsupport::builtFile(testsupport::exe("domainctl")), testsupport::exe("domainctl"));
}

testsupport::ProcessResult ProgramFolder::domainctl(const std::vector<std::string>& args) const {
  return run(testsupport::exe("domainctl"), args);
}

testsupport::ProcessResult ProgramFolder::exportsProbe(const std::vector<std::string>& args) {
  add(DSVC_EXPORTS_PROBE, testsupport::exe("exports_probe"));
  return run(testsupport::exe("exports_probe"), args);
}

testsupport::ProcessResult ProgramFolder::batch(const std::string& script) const {
  testsupport::writeFile(file("script.txt"), script);
  return domainctl({"batch", file("script.txt")});
}

// Nothing is escaped, so callers pass text without quotes or backslashes. Each row of values needs
// three entries and becomes an object of its own, so two rows naming one section would repeat the
// key.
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

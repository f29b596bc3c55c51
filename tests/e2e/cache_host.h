// A program folder set up for the cache-backed sources: online and account
// URLs, digest checks on, the user's application-data folder in a folder
// of the test's own (through the registry's "User Shell Folders", which the
// configuration center tells the library to read), a registry and a folder
// of named objects of the test's own. Hosts of the library and the writers
// (domainctl publish, account, reg) run there as real processes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/program_folder.h"
#include "tests/support/environment_override.h"
#include "tests/support/line_process.h"
#include "tests/support/process.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/temp_dir.h"

namespace e2e {

struct CacheUrls {
  std::string online = "https://cfg.example.test/online/a,https://cfg.example.test/online/b";
  std::string custom = "https://cfg.example.test/custom";
  std::string region = "https://cfg.example.test/region";
  // The global account address: a source that listens to nothing; empty
  // for none.
  std::string global;
};

class CacheHost {
 public:
  explicit CacheHost(const CacheUrls& urls = CacheUrls());
  ~CacheHost();
  CacheHost(const CacheHost&) = delete;
  CacheHost& operator=(const CacheHost&) = delete;

  // Rewrites the configuration center's settings with other URLs.
  void configure(const CacheUrls& urls);

  // A document file (in the test's folder) serving each name at
  // "https://HOST" for "DEFAULT"; returns its path.
  std::string document(const std::string& file,
                       const std::vector<std::pair<std::string, std::string>>& services) const;

  testsupport::ProcessResult domainctl(const std::vector<std::string>& args) const {
    return folder_.domainctl(args);
  }
  // domainctl publish KIND FILE (and extra arguments); the cache path it
  // printed, in the library's form, or empty (with a test failure) when it
  // failed.
  std::string publish(const std::string& kind, const std::string& file,
                      const std::vector<std::string>& extra = {}) const;
  // FILE encrypted with the program folder's key, as text.
  std::string encrypt(const std::string& file) const;
  // Plays a writer that gets it wrong: writes `content` to the cache file
  // at `path`, then stores `digest` for it and signals `event`.
  void placeCache(const std::string& path, const std::string& content, const std::string& digest,
                  const char* event) const;
  // Sets a value below the manager's registry key ("CfgSign\\x", ...).
  void setManagerValue(const std::string& subkeyAndName, const std::string& data) const;

  // domainctl watch in the background, ending after `count` changes or
  // `seconds`: by default longer than LineProcess's deadline, so that a
  // slow machine (a sanitizer build under load) ends a row by its count,
  // and a fault by the deadline's clear failure.
  std::unique_ptr<testsupport::LineProcess> watch(const std::vector<std::string>& names,
                                                  int count, int seconds = 120) const;
  // The listener host probe, copied beside the library and started there.
  std::unique_ptr<testsupport::LineProcess> listenerHost(const std::vector<std::string>& args);

  // The folder below which the cache files lie, as the library writes it.
  std::string domainFolder() const;
  std::string folderFile(const std::string& name) const { return folder_.file(name); }

 private:
  testsupport::RegistrySandbox registry_;
  testsupport::TempDir objects_;
  testsupport::EnvironmentOverride objectDir_;
  testsupport::TempDir appData_;
  testsupport::TempDir documents_;
  ProgramFolder folder_;
  std::string savedAppData_;
  bool hadAppData_ = false;
};

using testsupport::systemPath;

}  // namespace e2e

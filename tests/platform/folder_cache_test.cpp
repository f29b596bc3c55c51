// The application-data folder while the registry's shell folder comes and
// goes, seen from one probe process: it is found when it appears during
// the lookup's tries, the lookup gives up when it never does, and once
// found the folder is kept while an empty answer is asked for again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/paths_probe_folder.h"
#include "tests/support/line_process.h"
#include "tests/support/registry_sandbox.h"

namespace {

using platformtest::ProbeFolder;

const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char kFromRegistryOn[] = R"({"values": {"GetWinSpecialFoldersFromReg": {"support": true}}})";

// Runs the probe and reads its lines, giving up (and failing) when a line
// does not come within half a minute: a lookup that never gives up fails here
// instead of holding up the suite.
std::vector<std::string> probeLines(const ProbeFolder& folder, const std::vector<std::string>& queries,
                                    size_t lines) {
  std::vector<std::string> argv = {folder.file(testsupport::exe("paths_probe"))};
  argv.insert(argv.end(), queries.begin(), queries.end());
  testsupport::LineProcess probe(argv);
  EXPECT_TRUE(probe.started());
  std::vector<std::string> read;
  std::string line;
  while (read.size() < lines && probe.readLine(&line, 30000)) read.push_back(line);
  int exitCode = -1;
  EXPECT_TRUE(probe.wait(30000, &exitCode)) << "the probe did not end";
  EXPECT_EQ(exitCode, 0);
  return read;
}

class FolderCache : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_PATHS_PROBE_KNOWN();
    folder_.addMarker();
    folder_.addConfigCenter(kFromRegistryOn);
    // On Linux the sandbox's hive has no shell folder key at all; on
    // Windows the key is the system's, and only its value goes.
    ASSERT_EQ(probeLines(folder_, {"set-appdata", "-"}, 1), std::vector<std::string>{"1"});
  }

  testsupport::RegistrySandbox registry_;
  platformtest::SavedRegistryValue savedAppData_{HKEY_CURRENT_USER, kShellFoldersKey, "AppData"};
  ProbeFolder folder_;
};

TEST_F(FolderCache, AShellFolderThatAppearsDuringTheTriesIsFound) {
  // The lookup tries ten times, 100 ms apart; the value comes after the
  // first tries.
  EXPECT_EQ(probeLines(folder_, {"set-appdata-later", "250", "C:\\Users\\late\\Roaming", "appdata"}, 2),
            (std::vector<std::string>{"1", "[C:\\Users\\late\\Roaming]"}));
}

TEST_F(FolderCache, TheLookupGivesUpWhenTheShellFolderNeverAppears) {
  EXPECT_EQ(probeLines(folder_, {"appdata", "suite"}, 2), (std::vector<std::string>{"[]", "[]"}));
}

TEST_F(FolderCache, AFoundFolderIsKeptAndAnEmptyOneAskedForAgain) {
  EXPECT_EQ(probeLines(folder_,
                       {"appdata", "set-appdata", "C:\\First", "appdata", "set-appdata",
                        "C:\\Second", "appdata", "suite"},
                       6),
            (std::vector<std::string>{"[]", "1", "[C:\\First]", "1", "[C:\\First]",
                                      "[C:\\First\\Veltrano]"}));
}

}  // namespace

// The suite's program folder by each of its rules, from a probe laid out
// in a real folder with real registry values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/paths_probe_folder.h"
#include "tests/support/registry_sandbox.h"

namespace {

using platformtest::bracketed;
using platformtest::ProbeFolder;
using platformtest::writeRegistryText;

// The probe under its own name, as the system names programs.
const std::string kProbe = testsupport::exe("paths_probe");

const char kCommonKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrano Dazidu";

// What a case lays out. Folders named here are made below a folder of
// the case's own ("<base>"); registry texts may name them.
struct Case {
  const char* name;
  std::string probeName;
  bool marker;
  const char* userInstallRoot;     // HKCU "InstallRoot", or null
  const char* machineInstallRoot;  // HKLM "InstallRoot", or null
  const char* locationRoot;        // HKLM "LocationRoot", or null
  const char* madeFolder;          // a folder to create, or null
  const char* expected;            // below <base>; "<probe>" the probe's folder; "" none
};

const Case kCases[] = {
    {"marker beats every registry value", kProbe, true, "installed", "installed",
     "located", "installed", "<probe>"},
    {"user InstallRoot, dazidu6 not checked", kProbe, false, "installed", nullptr, nullptr,
     "installed", "installed/dazidu6"},
    {"machine InstallRoot when the user has none", kProbe, false, nullptr, "installed",
     nullptr, "installed", "installed/dazidu6"},
    {"user InstallRoot before the machine's", kProbe, false, "installed", "other",
     nullptr, "installed", "installed/dazidu6"},
    {"missing InstallRoot folder falls through to LocationRoot", kProbe, false, "gone",
     nullptr, "located", "located", "located/dazidu6"},
    {"a missing user InstallRoot hides a valid machine one", kProbe, false, "gone", "installed",
     nullptr, "installed", ""},
    {"a missing user InstallRoot, a valid machine one: LocationRoot", kProbe, false, "gone", ".",
     "located", "located", "located/dazidu6"},
    {"missing LocationRoot folder gives nothing", kProbe, false, nullptr, nullptr, "gone",
     nullptr, ""},
    {"brqlaunch.exe with its version folder", "brqlaunch.exe", false, nullptr, nullptr, nullptr,
     "<probe>/6.0.1.2345/dazidu6", "<probe>/6.0.1.2345/dazidu6"},
    {"brqlaunch.exe without its version folder", "brqlaunch.exe", false, nullptr, nullptr,
     nullptr, "<probe>/6.0.1.2345", ""},
    {"Brqlaunch.exe differs in case only", "Brqlaunch.exe", false, nullptr, nullptr, nullptr,
     "<probe>/6.0.1.2345/dazidu6", ""},
    {"brqlaunch.EXE differs in case only", "brqlaunch.EXE", false, nullptr, nullptr, nullptr,
     "<probe>/6.0.1.2345/dazidu6", ""},
    {"a registry root beats the version folder", "brqlaunch.exe", false, "installed", nullptr,
     nullptr, "installed", "installed/dazidu6"},
    {"nothing at all", kProbe, false, nullptr, nullptr, nullptr, nullptr, ""},
};

// "<probe>" is the probe's folder, anything else lies below `base`.
std::string resolve(const std::string& text, const ProbeFolder& folder, const std::string& base) {
  const std::string probe = "<probe>";
  if (text.compare(0, probe.size(), probe) == 0) return folder.path() + text.substr(probe.size());
  return base + "/" + text;
}

TEST(FindInstallRoot, FollowsItsRulesInOrder) {
  ASSERT_PATHS_PROBE_KNOWN();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::RegistrySandbox registry;
    platformtest::SavedRegistryValue location(HKEY_LOCAL_MACHINE, kUninstallKey, "LocationRoot");
    testsupport::TempDir base;
    ProbeFolder folder(c.probeName);
    if (c.marker) folder.addMarker();
    if (c.madeFolder) std::filesystem::create_directories(resolve(c.madeFolder, folder, base.path()));
    auto windowsPath = [&](const char* text) {
      std::string path = resolve(text, folder, base.path());
      for (char& ch : path) {
        if (ch == '/') ch = '\\';
      }
      return path;
    };
    struct Write {
      HKEY root;
      const char* key;
      const char* name;
      const char* text;
    };
    const Write writes[] = {{HKEY_CURRENT_USER, kCommonKey, "InstallRoot", c.userInstallRoot},
                            {HKEY_LOCAL_MACHINE, kCommonKey, "InstallRoot", c.machineInstallRoot},
                            {HKEY_LOCAL_MACHINE, kUninstallKey, "LocationRoot", c.locationRoot}};
    for (const Write& write : writes) {
      if (write.text == nullptr) continue;
      ASSERT_TRUE(writeRegistryText(write.root, write.key, write.name, windowsPath(write.text)))
          << write.name;
    }
    const std::string expected = std::string(c.expected) == "<probe>"
                                     ? bracketed(folder.path())
                                 : *c.expected ? bracketed(resolve(c.expected, folder, base.path()))
                                               : "[]\n";
    EXPECT_EQ(folder.run({"root"}), expected);
  }
}

TEST(FileVersionText, IsTheFileVersionOfAProgram) {
  ASSERT_PATHS_PROBE_KNOWN();
  ProbeFolder folder;
  testsupport::writeFile(folder.file("plain.txt"), "no version here");
  // The probe carries 6.0.1.2345; other programs of the build carry none.
  EXPECT_EQ(folder.run({"version", folder.file(kProbe)}), "[6.0.1.2345]\n");
  EXPECT_EQ(folder.run({"version", platformtest::kIdleProbe}), "[]\n");
  EXPECT_EQ(folder.run({"version", folder.file("plain.txt")}), "[]\n");
  EXPECT_EQ(folder.run({"version", folder.file("missing")}), "[]\n");
  EXPECT_EQ(folder.run({"version", folder.path()}), "[]\n");
}

}  // namespace

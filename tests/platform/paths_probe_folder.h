// A folder of the test's own holding the paths probe under a name of the
// test's choosing, with whatever else the case lays beside it; the probe
// runs there as a real process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/handles/reg_key.h"
#include "platform/text/text_convert.h"
#include "tests/platform/built_files.h"
#include "tests/support/host.h"
#include "tests/support/process.h"
#include "tests/support/test_program_folder.h"

namespace platformtest {

class ProbeFolder {
 public:
  explicit ProbeFolder(const std::string& probeName = testsupport::exe("paths_probe"))
      : probe_(folder_.add(kPathsProbe, probeName)) {}

  const std::string& path() const { return folder_.path(); }
  std::string file(const std::string& name) const { return folder_.file(name); }

  void addMarker() { folder_.addMarker(); }
  void addConfigCenter(const std::string& settings) {
    folder_.add(kOptionHub, "optionhub.dll");
    folder_.writeSettings(settings);
  }
  void addPkghost() { folder_.add(kPkghost, "pkghost.dll"); }

  // The probe's output; a failed run fails the calling test. A `launcher`
  // (a program and its arguments) runs the probe in its stead.
  std::string run(const std::vector<std::string>& queries,
                  const std::vector<std::string>& launcher = {}) const {
    std::vector<std::string> argv = launcher;
    argv.push_back(probe_);
    argv.insert(argv.end(), queries.begin(), queries.end());
    const testsupport::ProcessResult result = testsupport::runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }

 private:
  testsupport::TestProgramFolder folder_;
  std::string probe_;
};

// The probe's line for a folder given in POSIX form.
inline std::string bracketed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "[" + path + "]\n";
}

// Writes a text value, creating its key; false on failure.
inline bool writeRegistryText(HKEY root, const std::string& subkey, const std::string& name,
                              const std::string& text, DWORD type = REG_SZ) {
  const WString wideKey = kdms::utf8ToWide(subkey);
  const WString wideName = kdms::utf8ToWide(name);
  const WString data = kdms::utf8ToWide(text);
  HKEY opened = nullptr;
  if (RegCreateKeyExW(root, wideKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &opened, nullptr) != ERROR_SUCCESS)
    return false;
  kdms::RegKey key(opened);
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR));
  return RegSetValueExW(key.get(), wideName.c_str(), 0, type,
                        reinterpret_cast<const BYTE*>(data.c_str()), bytes) == ERROR_SUCCESS;
}

// Keeps a value of a real registry as it was: what the scope writes or
// deletes there is undone at its end (on Windows the tests write the
// system's own registry, outside the keys a RegistrySandbox clears).
class SavedRegistryValue {
 public:
  SavedRegistryValue(HKEY root, const std::string& subkey, const std::string& name)
      : root_(root), subkey_(kdms::utf8ToWide(subkey)), name_(kdms::utf8ToWide(name)) {
    kdms::RegKey key;
    if (key.open(root_, subkey_.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS) return;
    keyExisted_ = true;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name_.c_str(), nullptr, &type_, nullptr, &size) !=
        ERROR_SUCCESS)
      return;
    data_.resize(size);
    existed_ = RegQueryValueExW(key.get(), name_.c_str(), nullptr, &type_, data_.data(), &size) ==
               ERROR_SUCCESS;
    data_.resize(size);
  }
  ~SavedRegistryValue() {
    kdms::RegKey key;
    if (key.open(root_, subkey_.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS) return;
    if (existed_) {
      RegSetValueExW(key.get(), name_.c_str(), 0, type_, data_.data(),
                     static_cast<DWORD>(data_.size()));
    } else {
      RegDeleteValueW(key.get(), name_.c_str());
    }
    key.reset();
    // A key the scope made goes too (only if nothing else came into it).
    if (!keyExisted_) RegDeleteKeyW(root_, subkey_.c_str());
  }
  SavedRegistryValue(const SavedRegistryValue&) = delete;
  SavedRegistryValue& operator=(const SavedRegistryValue&) = delete;

 private:
  HKEY root_;
  WString subkey_, name_;
  bool keyExisted_ = false;
  bool existed_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> data_;
};

}  // namespace platformtest

#define ASSERT_PATHS_PROBE_KNOWN() \
  ASSERT_FALSE(::platformtest::kPathsProbe.empty()) << "the paths probe's location is unknown"

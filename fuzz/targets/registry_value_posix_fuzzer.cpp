// The registry's readers over a damaged store: the input is the whole
// content of the user's and the machine's hive files, then every reading
// call the library makes goes over them. Nothing may crash, a read never
// reports more than it wrote, and reading creates no file.
//
// Linux only: the hive files are the POSIX layer's own store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/handles/reg_key.h"
#include "platform/registry/registry_settings.h"
#include "platform/text/wide_string.h"
#include "platform/win32/win32.h"

namespace fs = std::filesystem;

namespace {

const WCHAR kDomainMgrKey[] = WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr");

// A fresh registry folder for this process, holding the files of the
// user's hive (its name depends on the user) and of the machine's.
struct Store {
  fs::path folder;
  fs::path userHive;
  fs::path machineHive;

  Store() {
    std::random_device seed;
    folder = fs::temp_directory_path() / ("dsvc-fuzz-registry-" + std::to_string(seed()));
    fs::create_directories(folder);
    setenv("DOMAINSVC_REGISTRY_DIR", folder.c_str(), 1);
    // Whose hive HKEY_CURRENT_USER is, learnt from the file a writer makes.
    {
      kdms::RegKey key;
      FUZZ_CHECK(key.create(HKEY_CURRENT_USER, WIDE("Software"), KEY_ALL_ACCESS) == ERROR_SUCCESS);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().rfind("user-", 0) == 0) userHive = entry.path();
    FUZZ_CHECK(!userHive.empty());
    machineHive = folder / "machine.db";
  }
  ~Store() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  void lay(const uint8_t* data, size_t size) const {
    for (const fs::path& hive : {userHive, machineHive}) {
      std::ofstream out(hive, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
      FUZZ_CHECK(out.good());
    }
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  }
};

const Store& store() {
  static const Store instance;
  return instance;
}

// Every value of the key through RegQueryValueExW and RegEnumValueW, with
// buffers that fit exactly, one byte short, and none.
void readValues(HKEY key) {
  for (DWORD index = 0; index < 16; ++index) {
    WCHAR name[260];
    DWORD nameUnits = 260;
    DWORD type = 0;
    DWORD size = 0;
    const LSTATUS listed = RegEnumValueW(key, index, name, &nameUnits, nullptr, &type, nullptr,
                                         &size);
    if (listed == ERROR_NO_MORE_ITEMS) break;
    if (listed != ERROR_SUCCESS) continue;
    FUZZ_CHECK(nameUnits < 260 && name[nameUnits] == 0);

    DWORD querySize = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &querySize) != ERROR_SUCCESS)
      continue;
    std::vector<BYTE> exact(querySize > 0 ? querySize : 1);
    DWORD given = querySize;
    const LSTATUS read = RegQueryValueExW(key, name, nullptr, &type, exact.data(), &given);
    FUZZ_CHECK(read != ERROR_SUCCESS || given <= querySize);
    if (querySize > 0) {
      std::vector<BYTE> shorter(querySize - 1 > 0 ? querySize - 1 : 1);
      DWORD shortSize = querySize - 1;
      const LSTATUS cut = RegQueryValueExW(key, name, nullptr, &type, shorter.data(), &shortSize);
      FUZZ_CHECK(cut != ERROR_SUCCESS || shortSize <= querySize - 1);
    }
  }
}

void readSubkeys(HKEY key) {
  for (DWORD index = 0; index < 16; ++index) {
    WCHAR name[256];
    DWORD units = 256;
    const LSTATUS listed =
        RegEnumKeyExW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr);
    if (listed == ERROR_NO_MORE_ITEMS) break;
    if (listed == ERROR_SUCCESS) FUZZ_CHECK(units < 256 && name[units] == 0);
  }
}

void readKey(HKEY root, const WCHAR* path) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    FUZZ_CHECK(opened == nullptr);
    return;
  }
  const kdms::RegKey key(opened);
  readValues(key.get());
  readSubkeys(key.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Store& hives = store();
  hives.lay(data, size);
  const std::set<std::string> before = hives.files();

  // What the library itself reads.
  kdms::readDomainMgrValue("DisableDomainConfigsMgr", "");
  kdms::readDomainMgrValue("Sub\\Value", "1001");
  kdms::readUserOrMachineText(HKEY_CURRENT_USER, WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common"),
                              WIDE("InstallRoot"));
  // And every reading call over what the hive holds.
  // The machine's hive holds the same bytes and is read by the fallback
  // above; once is enough for the rest.
  readKey(HKEY_CURRENT_USER, WIDE(""));
  readKey(HKEY_CURRENT_USER, kDomainMgrKey);
  FUZZ_CHECK(hives.files() == before);
  return 0;
}

// Built into every test program: the process gets an objects folder and a
// registry of its own before any test runs, which its children inherit, so
// that no two test processes of a run hear each other's events or read
// each other's values. A test that drops them (and would fall back to the
// user's own folders) finds none: the layer refuses the defaults in a
// test process (platform/win32/posix/internal/own_folders.h). Windows has
// one registry and one namespace per session; there nothing changes.
#ifndef _WIN32

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class OwnFolders {
 public:
  OwnFolders() {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temp != nullptr && *temp == '/' ? temp : "/tmp") + "/dsvc-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    owner_ = getpid();
    setenv("DOMAINSVC_OBJECT_DIR", (folder_ + "/objects").c_str(), 1);
    setenv("DOMAINSVC_REGISTRY_DIR", (folder_ + "/registry").c_str(), 1);
    setenv("DOMAINSVC_TEST_OWN_FOLDERS", "1", 1);
  }
  ~OwnFolders() {
    // A forked child that ends this way leaves the folder to its parent.
    if (folder_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  OwnFolders(const OwnFolders&) = delete;
  OwnFolders& operator=(const OwnFolders&) = delete;

 private:
  std::string folder_;
  pid_t owner_ = 0;
};

// Before main, so that even static objects of the tests see the folders.
const OwnFolders ownFolders;

}  // namespace

#endif

/*
 * Gives a test a registry of its own for the life of one object. On Windows that is the real
 * registry, with the suite's keys deleted before and after; elsewhere an environment variable
 * points to a temporary folder and gets its old value back at the end.
 */
#include "tests/support/registry_sandbox.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "platform/handles/reg_key.h"
#else
#include "tests/support/host.h"
#include "tests/support/temp_dir.h"
#endif

namespace testsupport {

#ifdef _WIN32

namespace {

void removeSuiteKeys() {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Veltrano");
  // 64-bit and 32-bit programs see separate Software keys, so both are cleared; a view that cannot
  // be opened is skipped.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    kdms::RegKey software;
    if (software.open(HKEY_LOCAL_MACHINE, L"Software", KEY_ALL_ACCESS | view) == ERROR_SUCCESS)
      RegDeleteTreeW(software.get(), L"Veltrano");
  }
}

}  // namespace

struct RegistrySandbox::State {};

RegistrySandbox::RegistrySandbox() : state_(new State) { removeSuiteKeys(); }
RegistrySandbox::~RegistrySandbox() { removeSuiteKeys(); }
std::string RegistrySandbox::folder() const { return std::string(); }

#else

namespace {
const char kVariable[] = "DOMAINSVC_REGISTRY_DIR";
}  // namespace

struct RegistrySandbox::State {
  TempDir dir;
  // Tells a variable that was set but empty from one that was not set.
  bool hadOld = false;
  std::string old;
};

RegistrySandbox::RegistrySandbox() : state_(new State) {
  if (const char* old = std::getenv(kVariable)) {
    state_->hadOld = true;
    // Copied, because changing the variable may invalidate the pointer getenv returned.
    state_->old = old;
  }
  setEnvironment(kVariable, state_->dir.path().c_str());
}

RegistrySandbox::~RegistrySandbox() {
  setEnvironment(kVariable, state_->hadOld ? state_->old.c_str() : nullptr);
}

std::string RegistrySandbox::folder() const { return state_->dir.path(); }

#endif

}  // namespace testsupport

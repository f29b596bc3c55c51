// A registry of the test's own for the time of a scope.
//
// On Linux every hive lives in a fresh folder (DOMAINSVC_REGISTRY_DIR is
// set to it), so nothing a test writes reaches a real store; child
// processes started meanwhile inherit the setting and share the hives.
// On Windows the system's registry is used, and the suite's keys
// ("Software\Veltrano" of HKCU and of both views of HKLM) are removed when
// the sandbox begins and when it ends.
#pragma once

#include <memory>
#include <string>

namespace testsupport {

class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  // The folder holding the hive files (POSIX path); empty on Windows.
  std::string folder() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport

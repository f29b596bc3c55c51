/*
 * Saves a variable's earlier state before setting or removing it, then restores that state on
 * destruction. Overrides of the same name must end in reverse order to bring back the first value.
 */
#include "tests/support/environment_override.h"

#include <cstdlib>

#include "tests/support/host.h"

namespace testsupport {

EnvironmentOverride::EnvironmentOverride(const std::string& name, const std::string& value)
    : name_(name) {
  if (const char* old = std::getenv(name.c_str())) {
    // Tells a variable that was set to empty text from one that was absent, as old_ is empty for
    // both.
    hadOld_ = true;
    old_ = old;
  }
  setEnvironment(name_, value.c_str());
}

EnvironmentOverride::EnvironmentOverride(const std::string& name) : name_(name) {
  if (const char* old = std::getenv(name.c_str())) {
    hadOld_ = true;
    old_ = old;
  }
  setEnvironment(name_, nullptr);
}

EnvironmentOverride::~EnvironmentOverride() { setEnvironment(name_, hadOld_ ? old_.c_str() : nullptr); }

}  // namespace testsupport

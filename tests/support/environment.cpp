/*
 * Saves a variable's earlier state, sets the new value and restores the state on destruction.
 * Nested scopes for one name must end in reverse order.
 */
#include "tests/support/environment.h"

#include <cstdlib>
#include <utility>

#include "tests/support/host.h"

namespace testsupport {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    // Copied because a later change of the environment may invalidate getenv's pointer.
    old_ = old;
  }
  setEnvironment(name_, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() { setEnvironment(name_, had_ ? old_.c_str() : nullptr); }

}  // namespace testsupport

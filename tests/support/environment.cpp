#include "tests/support/environment.h"

#include <cstdlib>

namespace testsupport {
namespace {

void put(const std::string& name, const std::string* value) {
#ifdef _WIN32
  // Also sets the system's copy, which ExpandEnvironmentStringsW reads.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value)
    : name_(name) {
  if (const char* old = std::getenv(name.c_str())) {
    hadOld_ = true;
    old_ = old;
  }
  put(name_, &value);
}

ScopedEnvironment::ScopedEnvironment(const std::string& name) : name_(name) {
  if (const char* old = std::getenv(name.c_str())) {
    hadOld_ = true;
    old_ = old;
  }
  put(name_, nullptr);
}

ScopedEnvironment::~ScopedEnvironment() { put(name_, hadOld_ ? &old_ : nullptr); }

}  // namespace testsupport

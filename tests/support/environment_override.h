// Sets an environment variable of the test process for the time of a
// scope, and puts back what was there before. Child processes started
// meanwhile inherit it.
#pragma once

#include <string>

namespace testsupport {

class EnvironmentOverride {
 public:
  // Sets `name` to `value`.
  EnvironmentOverride(const std::string& name, const std::string& value);
  // Removes `name`.
  explicit EnvironmentOverride(const std::string& name);
  ~EnvironmentOverride();
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  std::string name_;
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace testsupport

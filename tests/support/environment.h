// Sets an environment variable of the test process for the time of a
// scope, and puts back what was there before. Child processes started
// meanwhile inherit it.
#pragma once

#include <string>

namespace testsupport {

class ScopedEnvironment {
 public:
  // Sets `name` to `value`.
  ScopedEnvironment(const std::string& name, const std::string& value);
  // Removes `name`.
  explicit ScopedEnvironment(const std::string& name);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace testsupport

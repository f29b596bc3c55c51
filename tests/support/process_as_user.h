// A real program running in the background for the time of a scope,
// optionally as another user: it is killed and reaped when the owner goes.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// On Windows the options must stay at their defaults (otherwise the
// process does not start).
struct ProcessAsUserOptions {
  // Run as this user (and its primary group) instead of the test's own;
  // needs root. -1: the test's user.
  long userId = -1;
};

class ProcessAsUser {
 public:
  // Starts `argv[0]` with `argv` and returns once it runs that program
  // (its exec is done), or has failed to start (then running() is false).
  explicit ProcessAsUser(const std::vector<std::string>& argv,
                         const ProcessAsUserOptions& options = ProcessAsUserOptions());
  ~ProcessAsUser();
  ProcessAsUser(const ProcessAsUser&) = delete;
  ProcessAsUser& operator=(const ProcessAsUser&) = delete;

  bool running() const { return id_ > 0; }
  // The process id; 0 when it did not start.
  unsigned long id() const { return id_ > 0 ? static_cast<unsigned long>(id_) : 0; }
  // Why it did not start, for test messages.
  const std::string& error() const { return error_; }

 private:
  long id_ = 0;
  void* handle_ = nullptr;  // the process handle, on Windows
  std::string error_;
};

}  // namespace testsupport

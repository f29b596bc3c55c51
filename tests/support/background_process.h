// A real program running beside the test: it reports on its standard
// output line by line, ends when its standard input closes (if it reads
// it), and can be killed the way a crash ends a process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class BackgroundProcess {
 public:
  // `argv[0]` is the program's path; the child inherits the environment
  // and the test's standard error.
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  // Kills the child if it still runs, and reaps it.
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }

  // The next line it printed, without the newline; empty once its output
  // has ended.
  std::string readLine();
  // Closes its standard input.
  void closeInput();
  // Ends it at once, as a crash would: no exit handlers run (SIGKILL, or
  // TerminateProcess on Windows).
  void kill();
  // Waits for its end: the exit code, or -1 when a signal ended it.
  int wait();

 private:
  int pid_ = -1;
  // The system's handles (file descriptors, or HANDLEs on Windows); -1 for
  // none.
  intptr_t process_ = -1;
  intptr_t input_ = -1;
  intptr_t output_ = -1;
  std::string buffered_;
  bool reaped_ = false;
  int exitCode_ = -1;
};

}  // namespace testsupport

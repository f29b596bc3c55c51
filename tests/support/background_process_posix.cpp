/*
 * Drives a child process through its pid and two pipe descriptors, which the constructor takes
 * over from startPipedChild. readLine collects raw bytes in buffered_ and cuts lines from it,
 * while kill and wait share reaped_. Once that is set the pid is no longer signalled or waited
 * for, because the system may have given it to another process.
 */
#include "tests/support/background_process.h"

#include "tests/support/piped_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace testsupport {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  const PipedChild child = startPipedChild(argv);
  pid_ = child.pid;
  process_ = child.process;
  input_ = child.input;
  output_ = child.output;
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0 && !reaped_) kill();
  closeInput();
  if (output_ >= 0) close(static_cast<int>(output_));
}

std::string BackgroundProcess::readLine() {
  for (;;) {
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    // Text after the last newline is handed out once as a final line; later calls then return
    // empty.
    if (output_ < 0) return std::exchange(buffered_, std::string());
    char chunk[512];
    const ssize_t got = read(static_cast<int>(output_), chunk, sizeof chunk);
    if (got > 0) {
      buffered_.append(chunk, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(static_cast<int>(output_));
      output_ = -1;
    }
  }
}

void BackgroundProcess::closeInput() {
  if (input_ >= 0) close(static_cast<int>(input_));
  input_ = -1;
}

void BackgroundProcess::kill() {
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
  wait();
}

int BackgroundProcess::wait() {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // WEXITSTATUS has a meaning only after a normal exit: exit(3) gives 3, SIGKILL gives -1.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return exitCode_;
}

}  // namespace testsupport

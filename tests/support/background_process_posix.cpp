#include "tests/support/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace testsupport {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (argv.empty() || pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (child < 0) {
    close(in[1]);
    close(out[0]);
    return;
  }
  pid_ = child;
  process_ = child;
  input_ = in[1];
  output_ = out[0];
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
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return exitCode_;
}

}  // namespace testsupport

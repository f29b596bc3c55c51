/*
 * Runs a child program with its input and output on pipes and lets a test talk to it by lines
 * under time limits. The constructor starts the child and a reader thread; readOutput queues whole
 * lines under the mutex, and readLine takes them off in order. Exit is tracked apart from output:
 * wait records the exit code once, and lines already queued can still be read afterwards. kill
 * also waits for the child, and the destructor relies on it to bring the reader thread to its end.
 */
#include "tests/support/line_process.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/support/piped_child.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/handles/scoped_handle.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/scoped_fd.h"
#endif

namespace testsupport {

// The child's output is read by a thread of its own into whole lines, so
// that a reader can wait for a line with a time limit on every system.
struct LineProcess::State {
  bool started = false;
  int pid = -1;
  // Set once the exit has been collected; from then on exitCode is final and kill does nothing.
  // The reader thread does not touch it, so the mutex does not guard it.
  bool ended = false;
  int exitCode = -1;
#ifdef _WIN32
  kdms::ScopedHandle input;
  kdms::ScopedHandle output;
  kdms::ScopedProcess process;
#else
  ScopedFd input;
  ScopedFd output;
#endif
  std::thread reader;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  // Text after the last newline; it is kept across reads because one line may arrive in several
  // pieces.
  std::string partial;
  bool outputClosed = false;

  // REQUIRES: mutex held.
  void endLine() {
    // Drops one carriage return, so that a line ended by "\r\n" reads the same as one ended by
    // "\n".
    if (!partial.empty() && partial.back() == '\r') partial.pop_back();
    lines.push_back(partial);
    partial.clear();
  }

  void readOutput() {
    char buffer[4096];
    for (;;) {
#ifdef _WIN32
      DWORD got = 0;
      if (!ReadFile(output.get(), buffer, sizeof buffer, &got, nullptr) || got == 0) break;
#else
      const ssize_t got = ::read(output.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
#endif
      std::lock_guard<std::mutex> lock(mutex);
      for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
        if (buffer[i] == '\n') {
          endLine();
        } else {
          partial += buffer[i];
        }
      }
      changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    // A last line without a newline still counts. It is queued under the same lock that sets
    // outputClosed, so no reader sees the end without it.
    if (!partial.empty()) endLine();
    outputClosed = true;
    changed.notify_all();
  }
};

#ifdef _WIN32

LineProcess::LineProcess(const std::vector<std::string>& argv) : state_(new State) {
  const PipedChild child = startPipedChild(argv);
  if (child.pid < 0) return;
  state_->started = true;
  state_->pid = child.pid;
  state_->process.reset(reinterpret_cast<HANDLE>(child.process));
  state_->input.reset(reinterpret_cast<HANDLE>(child.input));
  state_->output.reset(reinterpret_cast<HANDLE>(child.output));
  state_->reader = std::thread([this] { state_->readOutput(); });
}

LineProcess::~LineProcess() {
  // The order matters: the child's end closes its side of the pipe, which lets a blocked read
  // return; output is closed only after the join, as the reader uses it until then.
  kill();
  closeInput();
  if (state_->reader.joinable()) state_->reader.join();
  state_->output.reset();
  state_->process.reset();
}

bool LineProcess::writeLine(const std::string& line) {
  if (!state_->input) return false;
  const std::string text = line + "\n";
  DWORD written = 0;
  return WriteFile(state_->input.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr) != 0 &&
         written == text.size();
}

void LineProcess::kill() {
  if (!state_->started || state_->ended) return;
  // 0xDEAD is 57005, beyond the codes below 256 that wait accepts, so a killed child keeps the
  // exit code -1.
  TerminateProcess(state_->process.get(), 0xDEAD);
  int ignored = 0;
  wait(kNoLimit, &ignored);
}

bool LineProcess::wait(int timeoutMs, int* exitCode) {
  if (!state_->started) return false;
  if (!state_->ended) {
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (WaitForSingleObject(state_->process.get(), limit) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    state_->ended = true;
    // A crash or a kill ends a process with a code no program exits with.
    if (GetExitCodeProcess(state_->process.get(), &code) && code < 256)
      state_->exitCode = static_cast<int>(code);
  }
  *exitCode = state_->exitCode;
  return true;
}

#else

LineProcess::LineProcess(const std::vector<std::string>& argv) : state_(new State) {
  const PipedChild child = startPipedChild(argv);
  if (child.pid < 0) return;
  // A child that stops reading must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  state_->started = true;
  state_->pid = child.pid;
  state_->input.reset(static_cast<int>(child.input));
  state_->output.reset(static_cast<int>(child.output));
  state_->reader = std::thread([this] { state_->readOutput(); });
}

LineProcess::~LineProcess() {
  kill();
  closeInput();
  if (state_->reader.joinable()) state_->reader.join();
  state_->output.reset();
}

bool LineProcess::writeLine(const std::string& line) {
  if (!state_->input) return false;
  const std::string text = line + "\n";
  size_t done = 0;
  // A write may take only part of the text, so the rest is sent from done onwards.
  while (done < text.size()) {
    const ssize_t wrote = ::write(state_->input.get(), text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

void LineProcess::kill() {
  // Once the child is reaped its pid may belong to another process, so no signal is sent after
  // ended is set.
  if (!state_->started || state_->ended) return;
  ::kill(state_->pid, SIGKILL);
  int ignored = 0;
  wait(kNoLimit, &ignored);
}

bool LineProcess::wait(int timeoutMs, int* exitCode) {
  if (!state_->started) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!state_->ended) {
    int status = 0;
    // Without a limit waitpid blocks; otherwise it only polls, because it takes no time limit
    // itself, and returns 0 while the child runs. A limit of 0 thus checks once.
    const pid_t done = waitpid(state_->pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (done == state_->pid) {
      state_->ended = true;
      state_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (done < 0 && errno != EINTR) {
      return false;
    } else if (timeoutMs >= 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  *exitCode = state_->exitCode;
  return true;
}

#endif

void LineProcess::closeInput() { state_->input.reset(); }

bool LineProcess::started() const { return state_->started; }

int LineProcess::pid() const { return state_->pid; }

bool LineProcess::readLine(std::string* line, int timeoutMs) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The end of output counts as ready too, or a reader would wait for a line that cannot come.
  const auto ready = [this] { return !state_->lines.empty() || state_->outputClosed; };
  if (timeoutMs < 0) {
    state_->changed.wait(lock, ready);
  } else {
    state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  // The queue alone decides: lines left over are handed out even after the output has closed.
  if (state_->lines.empty()) return false;
  *line = state_->lines.front();
  state_->lines.pop_front();
  return true;
}

const char LineProcess::kNoLineInTime[] = "(no line within the deadline: the program was killed)";

// A blank line and the end of output both give an empty string here; the overload with a time
// limit tells them apart by its result.
std::string LineProcess::readLine() {
  std::string line;
  if (readLine(&line, kDeadlineMs)) return line;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->outputClosed) return std::string();
  }
  // Killed, so that the reads and the wait after this one end at once.
  kill();
  return kNoLineInTime;
}

int LineProcess::wait() {
  if (!state_->started) return -1;
  int exitCode = -1;
  if (wait(kDeadlineMs, &exitCode)) return exitCode;
  // This call reports the missed deadline; the kill collects the exit, so a later call returns the
  // recorded code at once.
  kill();
  return kNotEnded;
}

}  // namespace testsupport

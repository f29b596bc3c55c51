/*
 * Drives a child process through Windows handles, which the constructor takes over from
 * startPipedChild. readLine collects raw bytes in buffered_ and cuts lines from it. The process
 * handle stays open until the destructor, since kill and wait both need it, and reaped_ keeps the
 * exit code from being fetched twice.
 */
#include "tests/support/background_process.h"

#include <windows.h>

#include <utility>

#include "tests/support/piped_child.h"

namespace testsupport {
namespace {

HANDLE asHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// kill ends the child with this exit code, by which wait recognises a killed child and reports -1.
constexpr DWORD kKilledCode = 0xDEAD;

}  // namespace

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
  if (output_ != -1) CloseHandle(asHandle(output_));
  if (process_ != -1) CloseHandle(asHandle(process_));
}

std::string BackgroundProcess::readLine() {
  for (;;) {
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      // C runtime text output ends lines with "\r\n", so "ready\r\n" must lose its '\r' to compare
      // equal to "ready".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (output_ == -1) return std::exchange(buffered_, std::string());
    char chunk[512];
    DWORD got = 0;
    // ReadFile fails with a broken pipe once the writing end is closed, so a failure here is also
    // the normal end of output.
    if (ReadFile(asHandle(output_), chunk, sizeof chunk, &got, nullptr) && got > 0) {
      buffered_.append(chunk, got);
    } else {
      CloseHandle(asHandle(output_));
      output_ = -1;
    }
  }
}

void BackgroundProcess::closeInput() {
  if (input_ != -1) CloseHandle(asHandle(input_));
  input_ = -1;
}

void BackgroundProcess::kill() {
  if (pid_ > 0 && !reaped_) TerminateProcess(asHandle(process_), kKilledCode);
  // TerminateProcess only starts the ending; wait returns after the process has really gone.
  wait();
}

int BackgroundProcess::wait() {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    WaitForSingleObject(asHandle(process_), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(asHandle(process_), &code);
    reaped_ = true;
    exitCode_ = code == kKilledCode ? -1 : static_cast<int>(code);
  }
  return exitCode_;
}

}  // namespace testsupport

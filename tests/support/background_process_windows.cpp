#include "tests/support/background_process.h"

#include <windows.h>

#include "tests/support/command_line_windows.h"

#include <utility>

namespace testsupport {
namespace {



HANDLE asHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
intptr_t fromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

constexpr DWORD kKilledCode = 0xDEAD;

}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return;
  }
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = commandLine(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &info);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (!created) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    return;
  }
  CloseHandle(info.hThread);
  pid_ = static_cast<int>(info.dwProcessId);
  process_ = fromHandle(info.hProcess);
  input_ = fromHandle(inWrite);
  output_ = fromHandle(outRead);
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
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (output_ == -1) return std::exchange(buffered_, std::string());
    char chunk[512];
    DWORD got = 0;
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

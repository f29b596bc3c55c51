#include "tests/support/process_as_user.h"

#include <windows.h>

#include "tests/support/command_line_windows.h"

#include <string>

namespace testsupport {
namespace {


}  // namespace

ProcessAsUser::ProcessAsUser(const std::vector<std::string>& argv,
                             const ProcessAsUserOptions& options) {
  if (argv.empty() || options.userId >= 0) {
    error_ = "not offered on Windows";
    return;
  }
  std::wstring command = commandLine(argv);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(wideText(argv[0]).c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    error_ = "CreateProcessW failed: " + std::to_string(GetLastError());
    return;
  }
  // Running that program once it waits for input or has started up.
  WaitForInputIdle(process.hProcess, 2000);
  CloseHandle(process.hThread);
  handle_ = process.hProcess;
  id_ = static_cast<long>(process.dwProcessId);
}

ProcessAsUser::~ProcessAsUser() {
  if (handle_ == nullptr) return;
  TerminateProcess(static_cast<HANDLE>(handle_), 1);
  WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace testsupport

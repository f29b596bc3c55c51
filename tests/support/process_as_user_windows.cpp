/*
 * Starts the program as the test's own user and keeps its process handle, which the destructor
 * uses to end it. A failed start leaves the handle null and the id 0, with the reason in error_.
 */
#include "tests/support/process_as_user.h"

#include <windows.h>

#include "platform/handles/scoped_handle.h"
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
  // FALSE keeps the test's inheritable handles out of this child, so that it holds no other
  // child's pipe open.
  if (!CreateProcessW(wideText(argv[0]).c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    error_ = "CreateProcessW failed: " + std::to_string(GetLastError());
    return;
  }
  const kdms::ScopedHandle thread(process.hThread);
  // Running that program once it waits for input or has started up.
  WaitForInputIdle(process.hProcess, 2000);
  handle_ = process.hProcess;
  id_ = static_cast<long>(process.dwProcessId);
}

ProcessAsUser::~ProcessAsUser() {
  if (handle_ == nullptr) return;
  const kdms::ScopedProcess process(static_cast<HANDLE>(handle_));
  TerminateProcess(process.get(), 1);
  // TerminateProcess only begins the end; after this wait the process is really gone.
  WaitForSingleObject(process.get(), INFINITE);
}

}  // namespace testsupport

#include "tests/support/process_as_user.h"

#include <windows.h>

#include <string>

namespace testsupport {
namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                        nullptr, 0);
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], units);
  return out;
}

}  // namespace

ProcessAsUser::ProcessAsUser(const std::vector<std::string>& argv,
                             const ProcessAsUserOptions& options) {
  if (argv.empty() || options.userId >= 0) {
    error_ = "not offered on Windows";
    return;
  }
  std::wstring commandLine;
  for (const std::string& arg : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += L"\"" + wide(arg) + L"\"";
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(wide(argv[0]).c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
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

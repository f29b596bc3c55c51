#include "tests/support/piped_child.h"

#include <windows.h>

#include "tests/support/command_line_windows.h"

namespace testsupport {

PipedChild startPipedChild(const std::vector<std::string>& argv) {
  PipedChild started;
  if (argv.empty()) return started;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return started;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return started;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = commandLine(argv);
  const std::wstring program = wideText(argv[0]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &info);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (!created) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    return started;
  }
  CloseHandle(info.hThread);
  started.pid = static_cast<int>(info.dwProcessId);
  started.process = reinterpret_cast<intptr_t>(info.hProcess);
  started.input = reinterpret_cast<intptr_t>(inWrite);
  started.output = reinterpret_cast<intptr_t>(outRead);
  return started;
}

}  // namespace testsupport

/*
 * Starts a program with one pipe for its input and one for its output, and hands the test's ends
 * to the caller as plain integers. Until the process exists, scoped handles own the pipe ends, so
 * each early return closes what was opened.
 */
#include "tests/support/piped_child.h"

#include <windows.h>

#include "platform/handles/scoped_handle.h"
#include "tests/support/command_line_windows.h"

namespace testsupport {

PipedChild startPipedChild(const std::vector<std::string>& argv) {
  PipedChild started;
  if (argv.empty()) return started;
  // Makes both ends of each pipe inheritable; the test's ends lose that again below. A child
  // holding the write end of its own input would never see that input end.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return started;
  kdms::ScopedHandle childInput(inRead), input(inWrite);
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return started;
  kdms::ScopedHandle output(outRead), childOutput(outWrite);
  // Only the child's ends are inherited.
  SetHandleInformation(input.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);
  // Kept in a variable because CreateProcessW may write into the command line it is given.
  std::wstring command = commandLine(argv);
  const std::wstring program = wideText(argv[0]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput.get();
  startup.hStdOutput = childOutput.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &info);
  // The child has its own copies now. If the test kept the write end of the output, reading it
  // would never come to an end.
  childInput.reset();
  childOutput.reset();
  if (!created) return started;
  const kdms::ScopedHandle thread(info.hThread);
  started.pid = static_cast<int>(info.dwProcessId);
  started.process = reinterpret_cast<intptr_t>(info.hProcess);
  // Released so that the handles outlive this function; the caller must close them, and the
  // process handle too.
  started.input = reinterpret_cast<intptr_t>(input.release());
  started.output = reinterpret_cast<intptr_t>(output.release());
  return started;
}

}  // namespace testsupport

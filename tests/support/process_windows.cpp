/*
 * Runs a program with its output and error streams on two pipes, which are read at the same time,
 * one on a helper thread and one on the caller's. Only after both have ended does it wait for the
 * process, take the exit code and turn the line ends into plain line feeds.
 */
#include "tests/support/process.h"

#include <windows.h>

#include "platform/handles/scoped_handle.h"
#include "tests/support/command_line_windows.h"

#include <string>
#include <thread>
#include <utility>

namespace testsupport {
namespace {



// The console's line ends, as a reader in text mode sees them.
std::string unixLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "a\r\nb" becomes "a\nb"; a '\r' without a line feed after it stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Takes the pipe by value, so the thread running this owns it. The loop ends when ReadFile fails
// because the last write end is closed.
void drain(kdms::ScopedHandle pipe, std::string* sink) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    sink->append(buffer, got);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv) {
  ProcessResult result;
  if (argv.empty()) return result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return result;
  kdms::ScopedHandle output(outRead), childOutput(outWrite);
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) return result;
  kdms::ScopedHandle errors(errRead), childErrors(errWrite);
  SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errors.get(), HANDLE_FLAG_INHERIT, 0);

  std::wstring command = commandLine(argv);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = childOutput.get();
  startup.hStdError = childErrors.get();
  PROCESS_INFORMATION process = {};
  const std::wstring program = wideText(argv[0]);
  const BOOL started = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // Closed before any reading, or the pipes would never end. This also lets both reads return at
  // once when the program did not start.
  childOutput.reset();
  childErrors.reset();
  std::thread errReader(drain, std::move(errors), &result.err);
  drain(std::move(output), &result.out);
  errReader.join();
  // Checked only after the join, because destroying a thread that is still joinable ends the whole
  // test program.
  if (!started) return result;
  const kdms::ScopedHandle thread(process.hThread);
  const kdms::ScopedProcess child(process.hProcess);
  WaitForSingleObject(child.get(), INFINITE);
  // An access violation ends with 0xC0000005, far above 255, and so leaves exitCode at -1.
  DWORD code = 0;
  // A crash ends a process with an exception code, never with a small one.
  if (GetExitCodeProcess(child.get(), &code) && code < 256) result.exitCode = static_cast<int>(code);
  // Done on the whole text, so that a "\r\n" split between two reads is found too.
  result.out = unixLines(result.out);
  result.err = unixLines(result.err);
  return result;
}

}  // namespace testsupport

// A real program running beside the test, talked to line by line: the test
// writes lines to its standard input and reads the lines it prints, and
// may kill it at any point. Its standard error is the test's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class LineProcess {
 public:
  // Starts `argv[0]` with the arguments; the child inherits the environment.
  // started() tells whether that worked.
  explicit LineProcess(const std::vector<std::string>& argv);
  // Kills the child if it still runs, and reaps it.
  ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  bool started() const;

  // Sends `line` and a line feed; false when the child no longer reads.
  bool writeLine(const std::string& line);
  // The next line the child printed, without its line end; false when none
  // came within `timeoutMs` or the child closed its output.
  bool readLine(std::string* line, int timeoutMs);
  // Closes the child's standard input, as at the end of a file.
  void closeInput();

  // Ends the child at once, wherever it is (SIGKILL, TerminateProcess).
  void kill();
  // Waits up to `timeoutMs` for the child to end. True when it ended; then
  // *exitCode is its exit code, or -1 when it did not exit normally.
  bool wait(int timeoutMs, int* exitCode);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport

// A real program running beside the test, talked to line by line: the test
// writes lines to its standard input and reads the lines it prints, and
// may kill it at any point, as a crash would end it. Its standard error is
// the test's own. One thread may read lines while another writes or waits.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class LineProcess {
 public:
  // A time-out that never ends.
  static constexpr int kNoLimit = -1;

  // Starts `argv[0]` with the arguments; the child inherits the environment.
  // started() tells whether that worked.
  explicit LineProcess(const std::vector<std::string>& argv);
  // Kills the child if it still runs, and reaps it.
  ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  bool started() const;
  // The system's id of the child; -1 when it did not start.
  int pid() const;

  // Sends `line` and a line feed; false when the child no longer reads.
  bool writeLine(const std::string& line);
  // The next line the child printed, without its line end (a last line
  // without one counts); false when none came within `timeoutMs`
  // (kNoLimit: however long it takes) or the child closed its output.
  bool readLine(std::string* line, int timeoutMs);
  // The next line, however long it takes; empty once its output has ended.
  std::string readLine();
  // Closes the child's standard input, as at the end of a file.
  void closeInput();

  // Ends the child at once, wherever it is, so that no exit handler runs
  // (SIGKILL, TerminateProcess), and reaps it.
  void kill();
  // Waits up to `timeoutMs` (kNoLimit: however long it takes) for the child
  // to end. True when it ended; then *exitCode is its exit code, or -1 when
  // it did not exit normally.
  bool wait(int timeoutMs, int* exitCode);
  // Waits for its end however long it takes: the exit code, or -1 when it
  // did not exit normally or did not start.
  int wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport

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
  // The bound of readLine() and wait(): far past any step a test waits
  // for, even under Wine on a loaded machine, so that a fault that keeps a
  // line or an end from coming fails its test, not the whole run by
  // ctest's time-out.
  static constexpr int kDeadlineMs = 60000;
  // What readLine() gives when no line came within kDeadlineMs.
  static const char kNoLineInTime[];
  // What wait() gives when the child did not end within kDeadlineMs.
  static constexpr int kNotEnded = -2;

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
  // The next line; empty once its output has ended; kNoLineInTime, with the
  // child killed, when none came within kDeadlineMs.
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
  // Waits for its end: the exit code, or -1 when it did not exit normally
  // or did not start; kNotEnded, with the child killed, when it did not
  // end within kDeadlineMs.
  int wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport

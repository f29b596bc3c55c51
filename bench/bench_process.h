// Processes and files for the benchmarks: programs run to their end or
// talked to line by line, a temporary folder, whole files read and written,
// and the monotonic clock every process of a run shares.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: one clock for all processes of the
// machine, so a time taken in one process compares with another's.
int64_t monotonicNs();

struct Output {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv[0]` (a path) to its end; the child inherits the environment.
Output run(const std::vector<std::string>& argv);
// The same with our standard streams; its exit code, or -1. An interrupt
// (SIGINT, SIGTERM) ends the child while this process waits on, so that
// it can still clean up.
int runAttached(const std::vector<std::string>& argv);

// A program running beside the benchmark: lines go to its standard input
// and come back from its standard output; its standard error is ours.
class LineChild {
 public:
  explicit LineChild(const std::vector<std::string>& argv);
  // Closes its input, and kills it if it has not ended within a second.
  ~LineChild();
  LineChild(const LineChild&) = delete;
  LineChild& operator=(const LineChild&) = delete;

  bool started() const { return pid_ > 0; }
  bool writeLine(const std::string& line);
  // False when nothing came within `timeoutMs` or the output ended.
  bool readLine(std::string& line, int timeoutMs);
  void closeInput();
  // Waits for the end: its exit code, or -1.
  int wait();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
  bool reaped_ = false;
  int exitCode_ = -1;
};

// A child started and reaped as fast as the system allows, for start-up
// timings: spawnedAt is taken just before it is started, reapedAt just
// after it is reaped; `out` is what it printed (read after its end).
struct TimedRun {
  int exitCode = -1;
  int64_t spawnedAt = 0;
  int64_t reapedAt = 0;
  std::string out;
};
TimedRun spawnTimed(const std::vector<std::string>& argv);

// A fresh folder below /tmp, removed with its content at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool writeFile(const std::string& path, const std::string& content);
bool readFile(const std::string& path, std::string& content);
// Copies a file's content (following links), keeping it executable when
// `executable` is set.
bool copyFile(const std::string& from, const std::string& to, bool executable = false);
bool makeFolder(const std::string& path);

// The folder of the running program.
std::string programFolder();

// The number of processors this process may run on.
unsigned usableCores();

}  // namespace bench

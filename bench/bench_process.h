// What only the benchmarks need of processes: the monotonic clock every
// process of a run shares, a child run on our own standard streams, and a
// child timed from its start to its reaping. Folders, files and the other
// processes come from the test-support kit (tests/support/files.h,
// process.h, line_process.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: one clock for all processes of the
// machine, so a time taken in one process compares with another's.
int64_t monotonicNs();

// Runs `argv[0]` (a path) to its end with our standard streams; its exit
// code, or -1. An interrupt (SIGINT, SIGTERM) ends the child while this
// process waits on, so that it can still clean up.
int runAttached(const std::vector<std::string>& argv);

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

}  // namespace bench

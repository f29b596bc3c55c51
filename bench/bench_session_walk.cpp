// The walk for the signed-in user's processes: the session's processes
// named "explorer.exe" asked the seam's way (each process's session, the
// name only inside the session) beside the snapshot walk it replaced
// (every process's name, then the session of those so named), in the same
// run on the same machine. The machine's process count stands beside both.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/session_processes.h"
#include "platform/win32/win32.h"
#include "tests/support/snapshot_walk.h"

namespace {

// The processes a snapshot lists, and the session of the caller.
double processCount() {
  kdms::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  double count = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry))
    ++count;
  return count;
}

DWORD ownSession() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

void BM_SessionWalk(benchmark::State& state) {
  const DWORD session = ownSession();
  for (auto _ : state) {
    std::vector<DWORD> ids = win32seam::sessionProcessesNamed(session, "explorer.exe");
    benchmark::DoNotOptimize(ids.data());
  }
  state.counters["processes"] = processCount();
}
BENCHMARK(BM_SessionWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SnapshotWalk(benchmark::State& state) {
  const DWORD session = ownSession();
  for (auto _ : state) {
    std::vector<DWORD> ids = testsupport::snapshotProcessesNamed(session, "explorer.exe");
    benchmark::DoNotOptimize(ids.data());
  }
  state.counters["processes"] = processCount();
}
BENCHMARK(BM_SnapshotWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

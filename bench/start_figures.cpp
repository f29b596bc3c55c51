// The start of a new process for bench_lookup: loading the library and
// its first lookup in a new process, and the memory the manager adds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/bench_process.h"
#include "bench/elf_needed.h"
#include "bench/figure_table.h"
#include "bench/latency_histogram.h"
#include "bench/lookup_bench.h"
#include "bench/thread_crew.h"
#include "core/config_parser.h"
#include "service/address_text.h"
#include "tests/support/files.h"
#include "tests/support/line_process.h"
#include "tests/support/process.h"

namespace lookupbench {
namespace {

using bench::monotonicNs;

bool parseTimes(const std::string& out, std::vector<long long>& times) {
  std::istringstream in(out);
  long long t = 0;
  while (in >> t) times.push_back(t);
  return !times.empty();
}

// Children in turn: one that loads nothing; one that loads the library and
// looks up once; one that first loads the libraries the library needs, so
// that their share shows; and one that first loads only the C++ runtime,
// as a host written in C++ has it. Each one's time from its start to main,
// and to its first answer in hand; the difference of the medians is what
// loading and the first lookup add to a new process. With a `base`
// library, a child that loads it and looks up once takes its turn too,
// and each turn's time from main to the answer is set against the base's.
void firstLookup(benchmark::State& state, const std::string& folder, int runs,
                 const std::string& base = std::string()) {
  const std::string child = folder + "/bench_cold_child";
  const std::string library = folder + "/libdomainsvc.so.1";
  const std::vector<std::string> needed = bench::neededLibraries(library);
  const int kWarmUp = 3;
  std::vector<double> none, answered, loading, lookup, processNone, processLoad, dependencies,
      ownLoad, cxxHost, floorC, floorCxx, baseAnswered, againstBase;
  std::vector<std::string> preloading = {child, "load", library, bench::kAskedService};
  std::vector<std::string> cxxRuntime = preloading;
  // The floor: a trivial library's load and one call, and the
  // configuration center's load, in a C host and in a C++ host.
  std::vector<std::string> floorInC = {child, "floor", context->buildBin + "/libbench_trivial.so",
                                       folder + "/optionhub.dll"};
  std::vector<std::string> floorInCxx = floorInC;
  preloading.insert(preloading.end(), needed.begin(), needed.end());
  for (const std::string& name : needed)
    if (name.rfind("libstdc++", 0) == 0 || name.rfind("libgcc_s", 0) == 0 ||
        name.rfind("libm.", 0) == 0) {
      cxxRuntime.push_back(name);
      floorInCxx.push_back(name);
    }
  for (auto _ : state) {
    for (int i = 0; i < kWarmUp + runs; ++i) {
      const bench::TimedRun idle = bench::spawnTimed({child, "none"});
      const bench::TimedRun busy =
          bench::spawnTimed({child, "load", library, bench::kAskedService});
      const bench::TimedRun split = bench::spawnTimed(preloading);
      const bench::TimedRun host = bench::spawnTimed(cxxRuntime);
      const bench::TimedRun bareC = bench::spawnTimed(floorInC);
      const bench::TimedRun bareCxx = bench::spawnTimed(floorInCxx);
      std::vector<long long> idleTimes, busyTimes, splitTimes, hostTimes, bareCTimes, bareCxxTimes;
      if (idle.exitCode != 0 || busy.exitCode != 0 || split.exitCode != 0 ||
          host.exitCode != 0 || !parseTimes(idle.out, idleTimes) ||
          !parseTimes(busy.out, busyTimes) || !parseTimes(split.out, splitTimes) ||
          !parseTimes(host.out, hostTimes) || busyTimes.size() != 4 || splitTimes.size() != 4 ||
          hostTimes.size() != 4 || bareC.exitCode != 0 || bareCxx.exitCode != 0 ||
          !parseTimes(bareC.out, bareCTimes) || !parseTimes(bareCxx.out, bareCxxTimes) ||
          bareCTimes.size() != 3 || bareCxxTimes.size() != 3) {
        state.SkipWithError(("the child in " + folder + " failed").c_str());
        return;
      }
      std::vector<long long> baseTimes;
      if (!base.empty()) {
        const bench::TimedRun paired = bench::spawnTimed({child, "load", base, bench::kAskedService});
        if (paired.exitCode != 0 || !parseTimes(paired.out, baseTimes) || baseTimes.size() != 4) {
          state.SkipWithError(("the base library's child in " + folder + " failed").c_str());
          return;
        }
        if (i >= kWarmUp) {
          baseAnswered.push_back(static_cast<double>(baseTimes[3] - paired.spawnedAt) / 1e6);
          againstBase.push_back(static_cast<double>(busyTimes[3] - busyTimes[0]) /
                                static_cast<double>(baseTimes[3] - baseTimes[0]));
        }
      }
      if (i < kWarmUp) continue;
      none.push_back(static_cast<double>(idleTimes[0] - idle.spawnedAt) / 1e6);
      answered.push_back(static_cast<double>(busyTimes[3] - busy.spawnedAt) / 1e6);
      loading.push_back(static_cast<double>(busyTimes[2] - busyTimes[0]) / 1e6);
      lookup.push_back(static_cast<double>(busyTimes[3] - busyTimes[2]) / 1e6);
      processNone.push_back(static_cast<double>(idle.reapedAt - idle.spawnedAt) / 1e6);
      processLoad.push_back(static_cast<double>(busy.reapedAt - busy.spawnedAt) / 1e6);
      dependencies.push_back(static_cast<double>(splitTimes[1] - splitTimes[0]) / 1e6);
      ownLoad.push_back(static_cast<double>(splitTimes[2] - splitTimes[1]) / 1e6);
      cxxHost.push_back(static_cast<double>(hostTimes[3] - hostTimes[1]) / 1e6);
      // From main, as the C host's figure is from main; in the C++ host
      // from the runtime's load, as its figure is.
      floorC.push_back(static_cast<double>(bareCTimes[2] - bareCTimes[0]) / 1e6);
      floorCxx.push_back(static_cast<double>(bareCxxTimes[2] - bareCxxTimes[1]) / 1e6);
    }
    const double added = medianOf(answered) - medianOf(none);
    state.SetIterationTime(added / 1e3);
  }
  state.counters["added_ms"] = medianOf(answered) - medianOf(none);
  state.counters["to_main_ms"] = medianOf(none);
  state.counters["to_answer_ms"] = medianOf(answered);
  state.counters["load_ms"] = medianOf(loading);
  state.counters["first_lookup_ms"] = medianOf(lookup);
  state.counters["process_none_ms"] = medianOf(processNone);
  state.counters["process_load_ms"] = medianOf(processLoad);
  state.counters["dependencies_ms"] = medianOf(dependencies);
  state.counters["library_alone_ms"] = medianOf(ownLoad);
  state.counters["in_cxx_host_ms"] = medianOf(cxxHost);
  state.counters["floor_c_ms"] = medianOf(floorC);
  state.counters["floor_cxx_ms"] = medianOf(floorCxx);
  if (!base.empty()) {
    state.counters["base_added_ms"] = medianOf(baseAnswered) - medianOf(none);
    state.counters["against_base"] = medianOf(againstBase);
  }
}

// The build's program folder: its settings enable no source but the
// built-in one.
void BM_FirstLookup_ProgramFolder(benchmark::State& state) {
  firstLookup(state, context->buildBin, 100);
}
BENCHMARK(BM_FirstLookup_ProgramFolder)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The processes on the machine, which the signed-in user's walk visits.
double machineProcesses() {
  double count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      ++count;
  }
  return count;
}

void BM_FirstLookup_SixSources(benchmark::State& state) {
  firstLookup(state, context->layout.program, 40, context->layout.program + "/" + bench::kBaseLibrary);
  state.counters["processes"] = machineProcesses();
}
BENCHMARK(BM_FirstLookup_SixSources)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident size of a fresh process before loading the library, after
// loading it, and after its first lookup built the chain (the manager's
// part), with the file-backed share of the manager's part.
void residentMemory(benchmark::State& state, const std::string& folder) {
  const std::string child = folder + "/bench_cold_child";
  std::vector<double> loaded, manager, added, managerFiles;
  for (auto _ : state) {
    for (int i = 0; i < 7; ++i) {
      const testsupport::ProcessResult result = testsupport::runProcess(
          {child, "memory", folder + "/libdomainsvc.so.1", bench::kAskedService});
      std::vector<long long> sizes;
      if (result.exitCode != 0 || !parseTimes(result.out, sizes) || sizes.size() != 6) {
        state.SkipWithError(("the memory child in " + folder + " failed").c_str());
        return;
      }
      loaded.push_back(static_cast<double>(sizes[1] - sizes[0]));
      manager.push_back(static_cast<double>(sizes[2] - sizes[1]));
      added.push_back(static_cast<double>(sizes[2] - sizes[0]));
      managerFiles.push_back(static_cast<double>(sizes[5] - sizes[4]));
    }
    state.SetIterationTime(1e-3);
  }
  state.counters["added_kb"] = medianOf(added);
  state.counters["dlopen_kb"] = medianOf(loaded);
  state.counters["manager_kb"] = medianOf(manager);
  // Of the manager's part, the pages of the libraries' files its first
  // use touched: clean, shared with every process mapping those files.
  state.counters["manager_file_kb"] = medianOf(managerFiles);
}

void BM_ResidentMemory_SixSources(benchmark::State& state) {
  residentMemory(state, context->layout.program);
}
BENCHMARK(BM_ResidentMemory_SixSources)->Iterations(1)->UseManualTime();

// The built-in source alone, for its share.
void BM_ResidentMemory_ProgramFolder(benchmark::State& state) {
  residentMemory(state, context->buildBin);
}
BENCHMARK(BM_ResidentMemory_ProgramFolder)->Iterations(1)->UseManualTime();

// A document of about `megabytes` of text: services with two zone groups
// each, as a large downloaded document lists them.
std::string largeDocument(int megabytes) {
  const size_t wanted = static_cast<size_t>(megabytes) * 1024 * 1024;
  std::string text = "{\"services\": [";
  for (int i = 0; i == 0 || text.size() < wanted; ++i) {
    const std::string n = std::to_string(i);
    text += (i ? ", " : "") + std::string("{\"name\": \"svc-") + n +
            "\", \"servings\": [{\"zoneGroup\": \"DEFAULT\", \"addresses\": {\"ROOT\": "
            "{\"scheme\": \"https\", \"host\": \"h" + n +
            ".example.test\", \"port\": 443, \"path\": \"/p\"}}}, {\"zoneGroup\": \"CN\", "
            "\"addresses\": {\"ROOT\": {\"scheme\": \"https\", \"host\": \"cn" + n +
            ".example.test\"}}}]}";
  }
  return text + "]}";
}

// Runs the memory child `argv` 3 times: each prints four sizes (KiB), the
// first before the document came, then its peak, with it held, after it
// went. The medians over the first, as counters; false (the benchmark
// skipped with `failure`) when a child failed.
bool documentMemory(benchmark::State& state, const std::vector<std::string>& argv,
                    const char* failure) {
  std::vector<double> peak, held, kept;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      const testsupport::ProcessResult result = testsupport::runProcess(argv);
      std::vector<long long> sizes;
      if (result.exitCode != 0 || !parseTimes(result.out, sizes) || sizes.size() != 4) {
        state.SkipWithError(failure);
        return false;
      }
      peak.push_back(static_cast<double>(sizes[1] - sizes[0]));
      held.push_back(static_cast<double>(sizes[2] - sizes[0]));
      kept.push_back(static_cast<double>(sizes[3] - sizes[0]));
    }
    state.SetIterationTime(1e-3);
  }
  state.counters["peak_kb"] = medianOf(peak);
  state.counters["held_kb"] = medianOf(held);
  state.counters["kept_kb"] = medianOf(kept);
  return true;
}

// A fresh process whose online source adopts a large document and then a
// small one: what taking the large one costs at its peak and while it is
// held, and what is still kept once the small one replaced it (all above
// the process's size before the large one came).
void BM_LargeDocument_Memory(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  const std::string large = context->layout.documents + "/large-" + std::to_string(megabytes) + ".json";
  const std::string small = context->layout.documents + "/small-after-large.json";
  const std::string text = largeDocument(megabytes);
  if (!testsupport::tryWriteFile(large, text) ||
      !testsupport::tryWriteFile(small, R"({"services": [{"name": "svc-0", "servings": [)"
                                        R"({"zoneGroup": "DEFAULT", "addresses": {"ROOT": )"
                                        R"({"scheme": "https", "host": "small.test"}}}]}]})")) {
    state.SkipWithError("cannot write the documents");
    return;
  }
  const std::string child = context->layout.program + "/bench_cold_child";
  if (!documentMemory(state,
                      {child, "document", context->layout.library(), bench::kAskedService,
                       context->manifest.onlineCachePath, large, small},
                      "the document child failed"))
    return;
  state.counters["text_kb"] = static_cast<double>(text.size() / 1024);
}
BENCHMARK(BM_LargeDocument_Memory)->Arg(1)->Arg(13)->Iterations(1)->UseManualTime();

// The road of one encrypted cache file of about `megabytes`, in a new
// process, as a source takes it (read, digest check, decryption, parser):
// its peak over the process before it, what the document holds, and what
// is left once it is let go and the memory given back.
void BM_LargeCacheFile_Memory(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  const std::string& folder = context->layout.documents;
  const std::string tag = std::to_string(megabytes);
  const std::string plain = folder + "/cache-" + tag + ".json";
  const std::string cache = folder + "/domain_large" + tag + ".cfg";
  // Base64 makes the file a third larger than its document.
  const std::string text = largeDocument(megabytes * 3 / 4);
  if (!testsupport::tryWriteFile(plain, text) ||
      testsupport::runProcess({context->layout.domainctl(), "encrypt", plain, "-o", cache})
              .exitCode != 0) {
    state.SkipWithError("cannot prepare the cache file");
    return;
  }
  if (!documentMemory(state, {context->layout.program + "/bench_document_road", cache},
                      "the road child refused the cache file"))
    return;
  std::string encrypted;
  testsupport::tryReadFile(cache, &encrypted);
  state.counters["file_kb"] = static_cast<double>(encrypted.size() / 1024);
}
BENCHMARK(BM_LargeCacheFile_Memory)->Arg(13)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace lookupbench

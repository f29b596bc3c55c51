// The reloads of bench_lookup: lookups while another process publishes,
// from a signal to the new answer, and a reload on the calling thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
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

// The writer process, started from the build's folder with the prepared
// documents; they alternate, so each one published is new.
std::unique_ptr<testsupport::LineProcess> startWriter(
    const std::vector<std::string>& mode, const std::vector<bench::PreparedDocument>& docs) {
  std::vector<std::string> argv = {context->buildBin + "/bench_writer",
                                   context->manifest.onlineCachePath, bench::kOnlineCacheEvent};
  argv.insert(argv.end(), mode.begin(), mode.end());
  for (const bench::PreparedDocument& d : docs) {
    argv.push_back(d.file);
    argv.push_back(d.digest);
  }
  auto writer = std::make_unique<testsupport::LineProcess>(argv);
  std::string line;
  if (!writer->started() || !writer->readLine(&line, 5000) || line != "ready") return nullptr;
  return writer;
}

// Ends the periodic writer: how many documents it published, or -1.
long stopWriter(testsupport::LineProcess& writer) {
  writer.closeInput();
  std::string line;
  long published = -1;
  if (writer.readLine(&line, 5000) && line.rfind("published ", 0) == 0)
    published = std::atol(line.c_str() + 10);
  int exitCode = -1;
  return writer.wait(10000, &exitCode) && exitCode == 0 ? published : -1;
}

// Waits until the probe answers `url` (a reload the library must make).
bool probeBecomes(const std::string& url, int timeoutMs) {
  const int64_t deadline = monotonicNs() + static_cast<int64_t>(timeoutMs) * 1000000;
  while (monotonicNs() < deadline) {
    if (context->library->answer(bench::kProbeService) == url) return true;
    usleep(1000);
  }
  return false;
}

// Run by the first thread after every thread has left its loop: stops the
// writer and checks that the last document published was loaded.
bool finishPublishing(benchmark::State& state,
                      std::unique_ptr<testsupport::LineProcess>& writer,
                      const std::vector<bench::PreparedDocument>& docs) {
  const long published = stopWriter(*writer);
  writer.reset();
  if (published <= 0) {
    state.SkipWithError("the writer failed");
    return false;
  }
  const std::string& last = docs[static_cast<size_t>(published - 1) % docs.size()].probeUrl;
  if (!probeBecomes(last, 3000)) {
    state.SkipWithError("the last published document was never loaded");
    return false;
  }
  state.counters["publishes"] = static_cast<double>(published);
  return true;
}

// The published documents, beginning with the one not loaded now.
std::vector<bench::PreparedDocument> alternating(const std::vector<bench::PreparedDocument>& docs) {
  std::vector<bench::PreparedDocument> order = docs;
  if (context->library->answer(bench::kProbeService) == order.front().probeUrl)
    std::rotate(order.begin(), order.begin() + 1, order.end());
  return order;
}

std::unique_ptr<testsupport::LineProcess> periodicWriter;
std::vector<bench::PreparedDocument> periodicDocs;

// On failure the run is marked; every thread must still enter its loop,
// which then ends at once, since the threads start and stop it together.
void startPeriodicWriter(benchmark::State& state) {
  periodicDocs = alternating(context->manifest.full);
  periodicWriter = startWriter({"--every", "10"}, periodicDocs);
  if (!periodicWriter) state.SkipWithError("the writer did not start");
}

// Threads of one run that have left their loop.
std::atomic<int> threadsDone{0};

void waitForAllThreads(const benchmark::State& state) {
  threadsDone.fetch_add(1);
  if (state.thread_index() != 0) return;
  while (threadsDone.load() < state.threads()) usleep(100);
}

// Lookups per second of a crew of eight threads at once against one
// thread, in blocks that take turns, for the reason BM_LookupAgainstBaseline
// gives: the figure is the median of the blocks' ratios. The one thread is
// each of the crew's in turn, so that both sides run where the scheduler
// puts the crew (a processor whose sibling another tenant keeps busy runs
// at half speed, and one thread alone tends to find a quiet one). With
// `publishing`, a second process publishes a new built-in sized online
// document every 10 ms meanwhile, and the crew's first thread samples the
// probe's answer now and then, to count the reloads seen.
void scalingInTurns(benchmark::State& state, bool publishing) {
  constexpr int kCrew = 8;
  constexpr int kBlock = 20000;
  const Library& lib = *context->library;
  if (publishing) {
    startPeriodicWriter(state);
    if (!periodicWriter) return;
  }
  long changes = 0;
  std::string seen;
  const std::function<void(int)> block = [&](int index) {
    for (int i = 0; i < kBlock; ++i) {
      lookupOnce(lib, bench::kAskedService);
      if (publishing && index == 0 && (i & 1023) == 0) {
        std::string now = lib.answer(bench::kProbeService);
        if (now != seen) ++changes;
        seen.swap(now);
      }
    }
  };
  bench::ThreadCrew crew(kCrew);
  std::vector<double> ratios, oneRate, crewRate;
  bool crewFirst = false;
  int soloist = 0;
  const std::function<void(int)> solo = [&](int index) {
    if (index == soloist) block(index);
  };
  for (auto _ : state) {
    int64_t alone = 0, together = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool all = (turn == 0) == crewFirst;
      (all ? together : alone) = crew.run(all ? block : solo);
    }
    crewFirst = !crewFirst;
    soloist = (soloist + 1) % kCrew;
    ratios.push_back(kCrew * static_cast<double>(alone) / static_cast<double>(together));
    oneRate.push_back(kBlock * 1e3 / static_cast<double>(alone));
    crewRate.push_back(kCrew * kBlock * 1e3 / static_cast<double>(together));
    state.SetIterationTime(static_cast<double>(alone + together) / 1e9);
  }
  state.counters["ratio"] = medianOf(ratios);
  state.counters["one_mps"] = medianOf(oneRate);
  state.counters["crew_mps"] = medianOf(crewRate);
  if (publishing && finishPublishing(state, periodicWriter, periodicDocs))
    state.counters["answer_changes_seen"] = static_cast<double>(changes);
}

void BM_Scaling(benchmark::State& state) { scalingInTurns(state, false); }
BENCHMARK(BM_Scaling)->UseManualTime()->MinTime(2.0);

void BM_Scaling_WhilePublishing(benchmark::State& state) { scalingInTurns(state, true); }
BENCHMARK(BM_Scaling_WhilePublishing)->UseManualTime()->MinTime(2.0);

std::mutex latencyMutex;
bench::LatencyHistogram latencies;

// The same, each lookup timed (the clock's cost included, about 20 ns).
void BM_LookupLatency_WhilePublishing(benchmark::State& state) {
  const Library& lib = *context->library;
  if (state.thread_index() == 0) {
    threadsDone = 0;
    latencies = bench::LatencyHistogram();
    startPeriodicWriter(state);
  }
  auto mine = std::make_unique<bench::LatencyHistogram>();
  int64_t before = 0;
  for (auto _ : state) {
    if (before == 0) before = monotonicNs();
    char* text = lib.url(bench::kAskedService);
    benchmark::DoNotOptimize(text);
    lib.release(text);
    const int64_t after = monotonicNs();
    mine->add(after - before);
    before = after;
  }
  {
    std::lock_guard<std::mutex> lock(latencyMutex);
    latencies.merge(*mine);
  }
  state.SetItemsProcessed(state.iterations());
  waitForAllThreads(state);
  if (state.thread_index() != 0 || !periodicWriter) return;
  if (!finishPublishing(state, periodicWriter, periodicDocs)) return;
  state.counters["p50_us"] = latencies.quantile(0.5) / 1e3;
  state.counters["p99_us"] = latencies.quantile(0.99) / 1e3;
  state.counters["p99.9_us"] = latencies.quantile(0.999) / 1e3;
  state.counters["p99.99_us"] = latencies.quantile(0.9999) / 1e3;
}
BENCHMARK(BM_LookupLatency_WhilePublishing)->Threads(8)->UseRealTime()->MinTime(2.0);

// Rounds of: the writer publishes a small new online document and takes
// the time just before SetEvent; this thread looks up the probe without
// pause until the new answer shows, and takes the time.
void BM_SignalToNewAnswer(benchmark::State& state) {
  const Library& lib = *context->library;
  const std::vector<bench::PreparedDocument> docs = alternating(context->manifest.small);
  const int kRounds = 300;
  const int64_t kTimeout = 2000000000;
  std::vector<double> delays;
  long timeouts = 0;
  for (auto _ : state) {
    auto writer = startWriter({"--on-request"}, docs);
    if (!writer) {
      state.SkipWithError("the writer did not start");
      return;
    }
    // The first round loads the small documents' size for the first time.
    for (int round = 0; round <= kRounds; ++round) {
      const std::string& expected = docs[static_cast<size_t>(round) % docs.size()].probeUrl;
      writer->writeLine("go");
      const int64_t started = monotonicNs();
      int64_t seenAt = 0;
      for (;;) {
        char* text = lib.url(bench::kProbeService);
        const bool isNew = text != nullptr && expected == text;
        lib.release(text);
        const int64_t now = monotonicNs();
        if (isNew) {
          seenAt = now;
          break;
        }
        if (now - started > kTimeout) break;
      }
      std::string line;
      if (!writer->readLine(&line, 5000)) {
        state.SkipWithError("the writer did not report a publish");
        return;
      }
      const int64_t signalledAt = std::atoll(line.c_str() + line.find(' ') + 1);
      if (seenAt == 0) {
        ++timeouts;
        // The answer may still come: wait for it so the rounds stay in step.
        if (!probeBecomes(expected, 5000)) {
          state.SkipWithError("a published document was never loaded");
          return;
        }
      } else if (round > 0) {
        delays.push_back(static_cast<double>(seenAt - signalledAt) / 1e3);
      }
      usleep(2000);
    }
    writer->closeInput();
    int exitCode = -1;
    writer->wait(10000, &exitCode);
    state.SetIterationTime(medianOf(delays) / 1e6);
  }
  std::sort(delays.begin(), delays.end());
  state.counters["rounds"] = static_cast<double>(delays.size());
  state.counters["timeouts"] = static_cast<double>(timeouts);
  if (delays.empty()) return;
  state.counters["median_us"] = medianOf(delays);
  state.counters["p99_us"] = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
  state.counters["max_us"] = delays.back();
}
BENCHMARK(BM_SignalToNewAnswer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A reload on the calling thread (refreshDomainConfig naming the online
// cache file): read, digest check, decryption, parse and adoption of a
// small (0) or a built-in sized (1) document, without the signal's trip.
void BM_RefreshOnlineCacheFile(benchmark::State& state) {
  const Library& lib = *context->library;
  const std::vector<bench::PreparedDocument> docs =
      alternating(state.range(0) == 0 ? context->manifest.small : context->manifest.full);
  {
    auto writer = startWriter({"--on-request"}, docs);
    std::string line;
    if (!writer || !writer->writeLine("go") || !writer->readLine(&line, 5000) ||
        !probeBecomes(docs.front().probeUrl, 5000)) {
      state.SkipWithError("the document to reload could not be published");
      return;
    }
  }
  const char* path = context->manifest.onlineCachePath.c_str();
  for (auto _ : state) lib.refresh(path, nullptr);
  if (context->library->answer(bench::kProbeService) != docs.front().probeUrl)
    state.SkipWithError("the reloaded document does not answer");
}
BENCHMARK(BM_RefreshOnlineCacheFile)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lookupbench

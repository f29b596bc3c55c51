// The lookups of bench_lookup: one lookup against what any lookup costs,
// and the lookups of the six-source chain on one and eight threads.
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

// One hash lookup of the same service in the same document, its copy, the
// URL composition and the allocation of the answer: what any lookup costs.
void baselineOnce(const kdms::DomainConfigData& document) {
  auto found = document.find(bench::kAskedService);
  kdms::DomainService service = found->second;
  std::string url = kdms::composeUrl(service.servings.at("DEFAULT"));
  char* text = new char[url.size() + 1]();
  std::memcpy(text, url.data(), url.size());
  benchmark::DoNotOptimize(text);
  delete[] text;
}

void BM_Baseline(benchmark::State& state) {
  const kdms::DomainConfigData& document = context->builtIn;
  for (auto _ : state) baselineOnce(document);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline)->Threads(1)->Threads(8)->UseRealTime();

void lookupLoop(benchmark::State& state, const char* name) {
  const Library& lib = *context->library;
  for (auto _ : state) lookupOnce(lib, name);
  state.SetItemsProcessed(state.iterations());
}

// The lookup against its baseline on one thread, in blocks that take
// turns, each timed on its own. On a shared machine a processor's speed
// changes from one moment to the next (another tenant on its sibling
// thread halves it), so two runs seconds apart may not see the same
// machine; two blocks a fraction of a millisecond apart do. The figure is
// the median of the blocks' ratios; which of the two goes first alternates.
void BM_LookupAgainstBaseline(benchmark::State& state) {
  constexpr int kBlock = 1000;
  const Library& lib = *context->library;
  const kdms::DomainConfigData& document = context->builtIn;
  std::vector<double> ratios, lookupNs, baselineNs;
  bool lookupFirst = false;
  for (auto _ : state) {
    int64_t lookupTime = 0, baselineTime = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool lookup = (turn == 0) == lookupFirst;
      const int64_t start = bench::monotonicNs();
      if (lookup)
        for (int i = 0; i < kBlock; ++i) lookupOnce(lib, bench::kAskedService);
      else
        for (int i = 0; i < kBlock; ++i) baselineOnce(document);
      (lookup ? lookupTime : baselineTime) = bench::monotonicNs() - start;
    }
    lookupFirst = !lookupFirst;
    ratios.push_back(static_cast<double>(lookupTime) / static_cast<double>(baselineTime));
    lookupNs.push_back(static_cast<double>(lookupTime) / kBlock);
    baselineNs.push_back(static_cast<double>(baselineTime) / kBlock);
    state.SetIterationTime(static_cast<double>(lookupTime + baselineTime) / 1e9);
  }
  state.counters["ratio"] = medianOf(ratios);
  state.counters["lookup_ns"] = medianOf(lookupNs);
  state.counters["baseline_ns"] = medianOf(baselineNs);
}
BENCHMARK(BM_LookupAgainstBaseline)->UseManualTime()->MinTime(2.0);

// The built-in source answers, after the five others passed.
void BM_GetDomainUrl(benchmark::State& state) { lookupLoop(state, bench::kAskedService); }
BENCHMARK(BM_GetDomainUrl)->Threads(1)->Threads(8)->UseRealTime();

// The first source of the chain answers.
void BM_GetDomainUrl_FirstSourceHit(benchmark::State& state) {
  lookupLoop(state, bench::sourceMarks().front().service);
}
BENCHMARK(BM_GetDomainUrl_FirstSourceHit)->UseRealTime();

}  // namespace
}  // namespace lookupbench

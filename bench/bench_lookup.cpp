// Lookups, reloads and the start of the real shared library, each beside
// what it is judged against, measured in one run; the table of figures is
// printed at the end.
//
//   bench_lookup [benchmark flags]
//       builds the six-source environment in a temporary folder, checks
//       its chain, and runs the measuring process inside it
//   bench_lookup --measure ROOT BUILD_BIN [benchmark flags]   (internal)
//       the measuring process, started from the environment's program
//       folder so that the library takes it for the suite's
//
// The library is reached only through its exports (dlopen of the program
// folder's copy); the baseline uses the parser and the model types.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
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
#include "bench/thread_crew.h"
#include "core/config_parser.h"
#include "service/address_text.h"
#include "tests/support/files.h"
#include "tests/support/host.h"
#include "tests/support/line_process.h"
#include "tests/support/process.h"

namespace {

using bench::monotonicNs;

struct Library {
  using Lookup = char* (*)(const char*);
  using Release = void (*)(char*);
  using Refresh = void (*)(const char*, const char*);
  Lookup url = nullptr;
  Release release = nullptr;
  Refresh refresh = nullptr;

  explicit Library(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    url = reinterpret_cast<Lookup>(dlsym(handle, "getDomainUrl"));
    release = reinterpret_cast<Release>(dlsym(handle, "releaseCharArray"));
    refresh = reinterpret_cast<Refresh>(dlsym(handle, "refreshDomainConfig"));
  }

  std::string answer(const char* name) const {
    char* text = url(name);
    std::string copy = text != nullptr ? text : "";
    release(text);
    return copy;
  }
};

// What the measuring process works with; set up before any benchmark runs.
struct Context {
  explicit Context(const std::string& root) : layout(root) {}
  bench::Layout layout;
  std::string buildBin;
  bench::Manifest manifest;
  std::unique_ptr<Library> library;
  kdms::DomainConfigData builtIn;
};
Context* context = nullptr;

std::string builtInUrl() {
  return kdms::composeUrl(context->builtIn.at(bench::kAskedService).servings.at("DEFAULT"));
}

// --- lookups ---------------------------------------------------------------

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

void lookupOnce(const Library& lib, const char* name) {
  char* text = lib.url(name);
  benchmark::DoNotOptimize(text);
  lib.release(text);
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

// --- the start of a new process ------------------------------------------------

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
// loading and the first lookup add to a new process.
void firstLookup(benchmark::State& state, const std::string& folder, int runs) {
  const std::string child = folder + "/bench_cold_child";
  const std::string library = folder + "/libdomainsvc.so.1";
  const std::vector<std::string> needed = bench::neededLibraries(library);
  const int kWarmUp = 3;
  std::vector<double> none, answered, loading, lookup, processNone, processLoad, dependencies,
      ownLoad, cxxHost, floorC, floorCxx;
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
  firstLookup(state, context->layout.program, 40);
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

// --- reloads -------------------------------------------------------------------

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

// --- the Windows build under Wine ------------------------------------------------

// The six-source environment of the Windows build, run under 32-bit Wine
// (which is not Windows): loading domainsvc.dll and the first lookup in a
// C host that has user32.dll loaded, then a reload of the built-in sized
// online document on the caller's thread.
const char kWineFolder[] = "wine";
const char kWineHost[] = "bench_wine_host.exe";

std::vector<std::string> wineCommand(const std::string& root) {
  return {std::string(DSVC_SOURCE_DIR) + "/cmake/wine-run.sh", root + "/" + kWineFolder + "/prefix"};
}

void BM_FirstLookup_Wine(benchmark::State& state) {
  const bench::Layout layout(context->layout.root + "/" + kWineFolder,
                             wineCommand(context->layout.root));
  bench::Manifest manifest;
  std::string why;
  if (!bench::loadManifest(layout, manifest, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::vector<std::string> load = layout.wine;
  load.insert(load.end(), {layout.program + "/" + kWineHost, "load",
                           layout.hostPath(layout.library()), bench::kAskedService});
  const int kWarmUp = 2, kRuns = 12;
  std::vector<double> loading, lookup, added;
  for (auto _ : state) {
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
      const testsupport::ProcessResult result = testsupport::runProcess(load);
      std::istringstream numbers(result.out);
      double loadUs = 0, lookupUs = 0;
      if (result.exitCode != 0 || !(numbers >> loadUs >> lookupUs)) {
        state.SkipWithError(("the Wine host failed: " + result.err).c_str());
        return;
      }
      if (i < kWarmUp) continue;
      loading.push_back(loadUs / 1e3);
      lookup.push_back(lookupUs / 1e3);
      added.push_back((loadUs + lookupUs) / 1e3);
    }
    std::vector<std::string> reload = layout.wine;
    reload.insert(reload.end(), {layout.program + "/" + kWineHost, "reload",
                                 layout.hostPath(layout.library()), bench::kAskedService,
                                 manifest.onlineCachePath, "31"});
    const testsupport::ProcessResult result = testsupport::runProcess(reload);
    std::istringstream numbers(result.out);
    double reloadUs = 0;
    if (result.exitCode != 0 || !(numbers >> reloadUs)) {
      state.SkipWithError(("the Wine host's reloads failed: " + result.err).c_str());
      return;
    }
    state.counters["reload_ms"] = reloadUs / 1e3;
    state.SetIterationTime(medianOf(added) / 1e3);
  }
  state.counters["added_ms"] = medianOf(added);
  state.counters["load_ms"] = medianOf(loading);
  state.counters["first_lookup_ms"] = medianOf(lookup);
}

// Lays the Windows build's program folder (DSVC_BENCH_WINDOWS_BIN, which
// make bench sets) out as the six-source environment under Wine. "ready",
// or why the Wine figures are not measured.
std::string prepareWine(const std::string& root) {
  const char* given = std::getenv("DSVC_BENCH_WINDOWS_BIN");
  if (given == nullptr || *given == '\0')
    return "no Windows build (make bench makes one where mingw-w64 and Wine are installed)";
  const std::string windowsBin = given;
  if (access((windowsBin + "/" + kWineHost).c_str(), R_OK) != 0 ||
      access((windowsBin + "/domainsvc.dll").c_str(), R_OK) != 0)
    return "the Windows build in " + windowsBin + " has no " + kWineHost;
  const bench::Layout layout(root + "/" + kWineFolder, wineCommand(root));
  std::string why;
  if (!testsupport::makeFolders(layout.root) ||
      !bench::buildEnvironment(layout, windowsBin, DSVC_SOURCE_DIR, why))
    return "cannot build the six-source environment under Wine: " + why;
  if (!bench::checkChain(layout, why)) return "under Wine, " + why;
  if (!testsupport::tryCopyFile(windowsBin + "/" + kWineHost, layout.program + "/" + kWineHost,
                                &why))
    return why;
  return "ready";
}

// Ends the Wine session of the environment's prefix before it is removed.
// The prefix is 32-bit, so its server is the 32-bit one, which Debian's
// "wineserver" does not choose where the 64-bit one is installed too.
// Programs are started by path: env looks the server up.
void endWine(const std::string& root) {
  const std::string prefix = wineCommand(root)[1];
  if (access(prefix.c_str(), F_OK) != 0) return;
  const char kServer32[] = "/usr/lib/wine/wineserver32";
  const std::string server = access(kServer32, X_OK) == 0 ? kServer32 : "wineserver";
  testsupport::runProcess({"/usr/bin/env", "WINEPREFIX=" + prefix, server, "-k"});
}

std::string wineStatusPath(const std::string& root) { return root + "/wine-status.txt"; }

// --- the two roles ---------------------------------------------------------------

int fail(const std::string& why) {
  std::cerr << "bench_lookup: " << why << std::endl;
  return 1;
}

bool loadBuiltInDocument(kdms::DomainConfigData& document, std::string& why) {
  const std::string path = std::string(DSVC_SOURCE_DIR) + "/sources/builtin_domain_cn.json";
  std::string text;
  if (!testsupport::tryReadFile(path, &text) ||
      !kdms::KDomainConfigParser().parseText(text, true, document) ||
      document.count(bench::kAskedService) == 0) {
    why = "cannot parse " + path;
    return false;
  }
  return true;
}

// Every source answers the service only it holds, through the exports of
// the library this process loaded.
bool checkAnswers(std::string& why) {
  std::vector<std::pair<std::string, std::string>> expected;
  for (const bench::SourceMark& mark : bench::sourceMarks())
    expected.emplace_back(mark.service, mark.url);
  expected.emplace_back(bench::kAskedService, builtInUrl());
  for (const auto& [service, url] : expected) {
    const std::string answer = context->library->answer(service.c_str());
    if (answer != url) {
      why = "getDomainUrl(\"" + service + "\") answered \"" + answer + "\", not \"" + url + "\"";
      return false;
    }
  }
  return true;
}

int measure(int argc, char** argv) {
  context = new Context(argv[2]);
  context->buildBin = argv[3];
  std::string why;
  if (!bench::loadManifest(context->layout, context->manifest, why) ||
      !loadBuiltInDocument(context->builtIn, why))
    return fail(why);
  context->library = std::make_unique<Library>(context->layout.library());
  if (context->library->url == nullptr || context->library->release == nullptr ||
      context->library->refresh == nullptr)
    return fail("cannot load " + context->layout.library());
  if (!checkAnswers(why)) return fail("the six-source chain does not answer as built: " + why);

  std::vector<char*> args = {argv[0]};
  args.insert(args.end(), argv + 4, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  bench::FigureTable table;
  std::string wineStatus;
  if (!testsupport::tryReadFile(wineStatusPath(context->layout.root), &wineStatus))
    wineStatus = "not prepared";
  if (wineStatus == "ready")
    benchmark::RegisterBenchmark(bench::names::kColdStartWine, BM_FirstLookup_Wine)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  else
    table.setWineStatus(wineStatus);
  benchmark::RunSpecifiedBenchmarks(&table);
  table.print(std::cout);
  benchmark::Shutdown();
  return table.anyError() ? 1 : 0;
}

int orchestrate(int argc, char** argv) {
  testsupport::TempFolder root;
  if (root.path().empty()) return fail(root.failure());
  const bench::Layout layout(root.path());
  const std::string buildBin = testsupport::programFolder();
  bench::enterEnvironment(layout);
  std::string why;
  if (!bench::buildEnvironment(layout, buildBin, DSVC_SOURCE_DIR, why))
    return fail("cannot build the six-source environment: " + why);
  if (!bench::checkChain(layout, why)) return fail(why);
  const std::string self = layout.program + "/bench_lookup";
  const std::string coldChild = layout.program + "/bench_cold_child";
  if (!testsupport::tryCopyFile(buildBin + "/bench_lookup", self, &why) ||
      !testsupport::tryCopyFile(buildBin + "/bench_cold_child", coldChild, &why) ||
      !testsupport::tryCopyFile(buildBin + "/bench_document_road",
                                layout.program + "/bench_document_road", &why))
    return fail(why);
  if (!testsupport::tryWriteFile(wineStatusPath(layout.root), prepareWine(layout.root)))
    return fail("cannot write into " + layout.root);
  std::vector<std::string> child = {self, "--measure", layout.root, buildBin};
  child.insert(child.end(), argv + 1, argv + argc);
  const int code = bench::runAttached(child);
  endWine(layout.root);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) return measure(argc, argv);
  return orchestrate(argc, argv);
}

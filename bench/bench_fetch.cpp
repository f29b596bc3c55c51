// What domainctl costs in CPU: a command that does not fetch (its start),
// one `domainctl fetch` process of an unchanged document against a real
// nginx on 127.0.0.1, and the updater's fetch of an unchanged document at
// each period. Each fetch of an unchanged document must cost one request:
// the bench counts nginx's 304 answers beside the fetches. nginx and
// openssl come from the system; without them the bench says so and ends.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fetch/https_server.h"
#include "tests/support/files.h"
#include "tests/support/line_process.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"

namespace {

const char kNginx[] = "/usr/sbin/nginx";
const char kOpenssl[] = "/usr/bin/openssl";

// The program folder the fetches run in, its online URL on the server, a
// registry and a folder of named objects of its own, and a document
// published once so that every later fetch is conditional.
struct FetchEnvironment {
  testsupport::TempFolder root;
  std::unique_ptr<fetchtest::HttpsServer> server;
  std::unique_ptr<testsupport::ProgramFolder> program;
  std::string why;  // empty when everything is in place

  bool ok() const { return why.empty(); }
  testsupport::ProcessResult domainctl(const std::vector<std::string>& args) const {
    return program->run("domainctl", args);
  }
  std::vector<std::string> fetchArgs() const {
    return {"fetch", "--cacert", server->authority(), "--timeout", "10", "online"};
  }
};

bool runs(const FetchEnvironment& env, const std::vector<std::string>& args, std::string& why) {
  const testsupport::ProcessResult result = env.domainctl(args);
  if (result.exitCode == 0) return true;
  why = "domainctl " + args[0] + ": " + result.err;
  return false;
}

void build(FetchEnvironment& env, const std::string& bin) {
  const std::string registry = env.root.file("registry"), objects = env.root.file("objects");
  if (!testsupport::makeFolders(registry) || !testsupport::makeFolders(objects)) {
    env.why = "cannot make the registry and objects folders";
    return;
  }
  setenv("DOMAINSVC_REGISTRY_DIR", registry.c_str(), 1);
  setenv("DOMAINSVC_OBJECT_DIR", objects.c_str(), 1);
  env.server = std::make_unique<fetchtest::HttpsServer>();
  if (!env.server->failure().empty()) {
    env.why = env.server->failure();
    return;
  }
  env.program = std::make_unique<testsupport::ProgramFolder>(env.root.file("program"), nullptr);
  testsupport::ProgramFolder& program = *env.program;
  for (const char* name : {"domainctl", "optionhub.dll", "pkghost.dll", "libdomainsvc.so.1"})
    program.add(bin + "/" + name, name);
  program.add(std::string(DSVC_SOURCE_DIR) + "/tests/fixtures/development_domaincfg.key",
              "domaincfg.key");
  program.addMarker();
  const std::string base = env.server->base();
  program.writeSettings(
      "{\"switches\": {\"DomainMgrUsingNewConfigMgr\": true, \"DomainCfgVerifySignature\": true},"
      " \"values\": {\"DomainCfgUrl\": {\"value\": \"" +
      base + "/online.cfg," + base + "/second.cfg\"}}}");
  if (!program.failure().empty()) {
    env.why = program.failure();
    return;
  }
  const std::string plain = env.root.file("online.json"), encrypted = env.root.file("online.enc"),
                    served = env.root.file("online.cfg");
  if (!testsupport::tryWriteFile(
          plain,
          "{\"services\": [{\"name\": \"account\", \"servings\": [{\"zoneGroup\": "
          "\"DEFAULT\", \"addresses\": {\"ROOT\": {\"scheme\": \"https\", "
          "\"host\": \"served.bench.test\"}}}]}]}")) {
    env.why = "cannot write " + plain;
    return;
  }
  const std::string key =
      std::string(DSVC_SOURCE_DIR) + "/tests/fixtures/development_signing_private_key.pem";
  std::string document;
  if (!runs(env, {"encrypt", plain, "-o", encrypted}, env.why) ||
      !runs(env, {"sign", "--key", key, encrypted, "-o", served}, env.why))
    return;
  if (!testsupport::tryReadFile(served, &document) || !env.server->serve("/online.cfg", document)) {
    env.why = "cannot serve the document: " + env.server->failure();
    return;
  }
  const testsupport::ProcessResult first = env.domainctl(env.fetchArgs());
  if (first.exitCode != 0 || first.out.rfind("published ", 0) != 0)
    env.why = "the first fetch did not publish (a build with another signing key cannot verify "
              "the development key's signature): " + first.err;
}

FetchEnvironment* environment = nullptr;

// The CPU the reaped children used so far, in nanoseconds.
int64_t childrenCpuNs() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto ns = [](const timeval& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_usec) * 1000;
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// The CPU a running process's threads used so far, in nanoseconds (the
// scheduler's own account, finer than the clock ticks of /proc/PID/stat).
int64_t processCpuNs(int pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (folder == nullptr) return -1;
  int64_t total = 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    FILE* stat = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
    if (stat == nullptr) continue;
    long long ran = 0;
    if (std::fscanf(stat, "%lld", &ran) == 1) total += ran;
    std::fclose(stat);
  }
  closedir(folder);
  return total;
}

// Runs `args` once per iteration, each run to end with `exitCode` and
// print `says` at the start of its output (exit 0) or in its error;
// CPU per run in milliseconds.
void cpuPerRun(benchmark::State& state, const std::vector<std::string>& args, int exitCode,
               const char* says) {
  int64_t cpu = 0;
  for (auto _ : state) {
    const int64_t before = childrenCpuNs();
    const testsupport::ProcessResult result = environment->domainctl(args);
    cpu += childrenCpuNs() - before;
    const bool said = exitCode == 0 ? result.out.rfind(says, 0) == 0
                                    : result.err.find(says) != std::string::npos;
    if (result.exitCode != exitCode || !said) {
      state.SkipWithError(("domainctl " + args[0] + " ended otherwise: " + result.err).c_str());
      return;
    }
  }
  state.counters["cpu_ms"] = benchmark::Counter(static_cast<double>(cpu) / 1e6,
                                                benchmark::Counter::kAvgIterations);
}

// A command that does not fetch: what every command's start costs.
void BM_CommandWithoutFetch(benchmark::State& state) {
  cpuPerRun(state, {"url", "account"}, 0, "https://");
}
BENCHMARK(BM_CommandWithoutFetch)->Iterations(50)->Unit(benchmark::kMillisecond);

// One `domainctl fetch online` process, answered by a 304.
void BM_FetchUnchangedProcess(benchmark::State& state) {
  const int before = environment->server->count("/online.cfg", 304);
  const int asked = environment->server->count("/second.cfg", 200) +
                    environment->server->count("/online.cfg", 200);
  cpuPerRun(state, environment->fetchArgs(), 0, "unchanged ");
  const int fetches = static_cast<int>(state.iterations());
  const int answered = environment->server->count("/online.cfg", 304, before + fetches) - before;
  const int others = environment->server->count("/second.cfg", 200) +
                     environment->server->count("/online.cfg", 200) - asked;
  state.counters["requests_per_fetch"] =
      fetches > 0 ? static_cast<double>(answered + others) / fetches : 0;
}
BENCHMARK(BM_FetchUnchangedProcess)->Iterations(30)->Unit(benchmark::kMillisecond);

// One `domainctl fetch online` with the system's trusted authorities,
// which do not hold the test authority: the run ends at the peer's
// verification, having taken what the system's store costs to consult.
void BM_FetchWithTheSystemStore(benchmark::State& state) {
  cpuPerRun(state, {"fetch", "--timeout", "10", "online"}, 1, "certificate");
}
BENCHMARK(BM_FetchWithTheSystemStore)->Iterations(10)->Unit(benchmark::kMillisecond);

// The updater's fetch of an unchanged document: its CPU over a stretch of
// periods against the 304s nginx answered meanwhile.
void BM_UpdaterUnchangedFetch(benchmark::State& state) {
  std::vector<std::string> argv = {environment->program->file("domainctl"), "fetch", "--cacert",
                                   environment->server->authority(), "--every", "0.05", "online"};
  for (auto _ : state) {
    testsupport::LineProcess updater(argv);
    if (!updater.started()) {
      state.SkipWithError("the updater did not start");
      return;
    }
    // Past its start and first fetch.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int before = environment->server->count("/online.cfg", 304);
    const int64_t cpuBefore = processCpuNs(updater.pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int64_t cpuAfter = processCpuNs(updater.pid());
    const int answered = environment->server->count("/online.cfg", 304) - before;
    kill(updater.pid(), SIGTERM);
    const int code = updater.wait();
    if (code != 0 || cpuBefore < 0 || cpuAfter < 0 || answered <= 0) {
      state.SkipWithError("the updater did not fetch at its period");
      return;
    }
    state.counters["cpu_ms_per_fetch"] = static_cast<double>(cpuAfter - cpuBefore) / 1e6 / answered;
    state.counters["fetches"] = answered;
  }
}
BENCHMARK(BM_UpdaterUnchangedFetch)->Iterations(1)->Unit(benchmark::kMillisecond);

// The folder this program lies in: the build's program folder.
std::string ownFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string self(path, static_cast<size_t>(length));
  return self.substr(0, self.find_last_of('/'));
}

}  // namespace

int main(int argc, char** argv) {
  if (access(kNginx, X_OK) != 0 || access(kOpenssl, X_OK) != 0) {
    std::cout << "bench_fetch: nginx (" << kNginx << ") or openssl (" << kOpenssl
              << ") is not installed: no fetch figures\n";
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  FetchEnvironment env;
  build(env, ownFolder());
  if (!env.ok()) {
    std::cerr << "bench_fetch: " << env.why << '\n';
    return 1;
  }
  environment = &env;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

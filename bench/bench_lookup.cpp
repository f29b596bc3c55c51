// Lookups through the real shared library against the least a lookup must
// do, and the cold start of a process that loads the library.
//
//   bench_lookup [benchmark flags]       the table
//   bench_lookup --child load|none       one cold-start child (internal)
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "core/config_parser.h"
#include "platform/text/text_convert.h"
#include "service/address_text.h"
#include "sources/builtin_documents.h"

extern char** environ;

namespace {

const char kService[] = "drive";

std::string programFolder() {
  char path[4096] = {};
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe(path, length > 0 ? static_cast<size_t>(length) : 0);
  return exe.substr(0, exe.rfind('/'));
}

struct Library {
  using Lookup = char* (*)(const char*);
  using Release = void (*)(char*);
  void* handle = nullptr;
  Lookup url = nullptr;
  Release release = nullptr;

  Library() {
    handle = dlopen((programFolder() + "/libdomainsvc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    url = reinterpret_cast<Lookup>(dlsym(handle, "getDomainUrl"));
    release = reinterpret_cast<Release>(dlsym(handle, "releaseCharArray"));
  }
};

Library& library() {
  static Library* lib = new Library();
  return *lib;
}

void BM_GetDomainUrl(benchmark::State& state) {
  Library& lib = library();
  if (lib.url == nullptr) {
    state.SkipWithError("libdomainsvc.so not loadable beside the benchmark");
    return;
  }
  char* probe = lib.url(kService);
  if (probe == nullptr) {
    state.SkipWithError("no answer: run from a program folder with the built-in document");
    return;
  }
  lib.release(probe);
  for (auto _ : state) {
    char* text = lib.url(kService);
    benchmark::DoNotOptimize(text);
    lib.release(text);
  }
}
BENCHMARK(BM_GetDomainUrl)->ThreadRange(1, 8)->UseRealTime();

// One hash lookup of the same service in the same document, its copy, the
// URL composition and the allocation of the answer: what any lookup costs.
const kdms::DomainConfigData& baselineDocument() {
  static const kdms::DomainConfigData* document = [] {
    auto* parsed = new kdms::DomainConfigData();
    kdms::KDomainConfigParser().parseText(
        kdms::wideToUtf8(kdms::builtInDocuments().at("domain_cn")), true, *parsed);
    return parsed;
  }();
  return *document;
}

void BM_Baseline(benchmark::State& state) {
  const kdms::DomainConfigData& document = baselineDocument();
  for (auto _ : state) {
    auto found = document.find(kService);
    kdms::DomainService service = found->second;
    std::string url = kdms::composeUrl(service.servings.at("DEFAULT"));
    char* text = new char[url.size() + 1]();
    std::memcpy(text, url.data(), url.size());
    benchmark::DoNotOptimize(text);
    delete[] text;
  }
}
BENCHMARK(BM_Baseline)->ThreadRange(1, 8)->UseRealTime();

int runChild(const char* what) {
  if (std::strcmp(what, "load") != 0) return 0;
  Library& lib = library();
  if (lib.url == nullptr) return 1;
  char* text = lib.url(kService);
  if (text == nullptr) return 1;
  lib.release(text);
  return 0;
}

void coldStart(benchmark::State& state, const char* what) {
  std::string self = programFolder() + "/bench_lookup";
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--child"),
                  const_cast<char*>(what), nullptr};
  for (auto _ : state) {
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start a child");
      return;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("child failed");
      return;
    }
  }
}

void BM_ColdStart_LoadAndFirstLookup(benchmark::State& state) { coldStart(state, "load"); }
void BM_ColdStart_LoadNothing(benchmark::State& state) { coldStart(state, "none"); }
BENCHMARK(BM_ColdStart_LoadAndFirstLookup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColdStart_LoadNothing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return runChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

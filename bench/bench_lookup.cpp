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

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/bench_process.h"
#include "bench/figure_table.h"
#include "bench/lookup_bench.h"
#include "bench/wine_figures.h"
#include "core/config_parser.h"
#include "tests/support/files.h"
#include "tests/support/host.h"

namespace {

using namespace lookupbench;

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
                                layout.program + "/bench_document_road", &why) ||
      !testsupport::tryCopyFile(DSVC_BENCH_BASE_LIBRARY, layout.program + "/" + bench::kBaseLibrary,
                                &why))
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

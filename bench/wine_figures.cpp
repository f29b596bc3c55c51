/*
 * Times the Windows build under Wine by running a host program in child processes and reading the
 * numbers it prints. prepareWine has to succeed first: it lays out the environment in a folder
 * below the root and copies the host into it. The benchmark then rebuilds the same layout from the
 * same root and loads its manifest. Both go through wineCommand, as does endWine, so the session
 * that is ended belongs to the prefix the runs used.
 */
#include "bench/wine_figures.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/lookup_bench.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace lookupbench {
namespace {

const char kWineFolder[] = "wine";
const char kWineHost[] = "bench_wine_host.exe";

// The front part of a command line, to which callers append the program and its arguments. The
// prefix must stay the second element, because endWine picks it out by index.
std::vector<std::string> wineCommand(const std::string& root) {
  return {std::string(DSVC_SOURCE_DIR) + "/cmake/wine-run.sh", root + "/" + kWineFolder + "/prefix"};
}

}  // namespace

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
  // Each run is a new process. All 14 must succeed, but the first 2 are left out of the medians,
  // which rest on the other 12.
  const int kWarmUp = 2, kRuns = 12;
  std::vector<double> loading, lookup, added;
  for (auto _ : state) {
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
      const testsupport::ProcessResult result = testsupport::runProcess(load);
      std::istringstream numbers(result.out);
      double loadUs = 0, lookupUs = 0;
      // The host prints microseconds, load first and then lookup; dividing by 1e3 gives
      // milliseconds, so 250000 becomes 250.
      if (result.exitCode != 0 || !(numbers >> loadUs >> lookupUs)) {
        state.SkipWithError(("the Wine host failed: " + result.err).c_str());
        return;
      }
      if (i < kWarmUp) continue;
      loading.push_back(loadUs / 1e3);
      lookup.push_back(lookupUs / 1e3);
      // Summed per run before the median is taken, so added_ms need not equal load_ms plus
      // first_lookup_ms.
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
    // The library expects seconds here, while the samples are in milliseconds.
    state.SetIterationTime(medianOf(added) / 1e3);
  }
  state.counters["added_ms"] = medianOf(added);
  state.counters["load_ms"] = medianOf(loading);
  state.counters["first_lookup_ms"] = medianOf(lookup);
}

std::string prepareWine(const std::string& root) {
  const char* given = std::getenv("DSVC_BENCH_WINDOWS_BIN");
  // An empty variable counts as unset.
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
  // The host is copied last, so "ready" also means that the program the benchmark starts is in
  // place.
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
  // Without a prefix folder there is no session to end.
  if (access(prefix.c_str(), F_OK) != 0) return;
  const char kServer32[] = "/usr/lib/wine/wineserver32";
  const std::string server = access(kServer32, X_OK) == 0 ? kServer32 : "wineserver";
  // WINEPREFIX limits -k to this prefix's server. The result is ignored, so a failure here goes
  // unreported.
  testsupport::runProcess({"/usr/bin/env", "WINEPREFIX=" + prefix, server, "-k"});
}

std::string wineStatusPath(const std::string& root) { return root + "/wine-status.txt"; }

}  // namespace lookupbench

// The Windows build under 32-bit Wine (which is not Windows), for
// bench_lookup: the six-source environment laid out for it, and its figure.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace lookupbench {

// The six-source environment of the Windows build, run under 32-bit Wine
// (which is not Windows): loading domainsvc.dll and the first lookup in a
// C host that has user32.dll loaded, then a reload of the built-in sized
// online document on the caller's thread.
void BM_FirstLookup_Wine(benchmark::State& state);

// Lays the Windows build's program folder (DSVC_BENCH_WINDOWS_BIN, which
// make bench sets) out as the six-source environment under Wine. "ready",
// or why the Wine figures are not measured.
std::string prepareWine(const std::string& root);

// Ends the Wine session of the environment's prefix before it is removed.
void endWine(const std::string& root);

// Where the orchestrating process leaves prepareWine's answer for the
// measuring one.
std::string wineStatusPath(const std::string& root);

}  // namespace lookupbench

/*
 * Defines the shared context pointer, which must be set before builtInUrl is called, and the
 * helpers that the figures' benchmarks have in common.
 */
#include "bench/lookup_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include "service/address_text.h"

namespace lookupbench {

Context* context = nullptr;

std::string builtInUrl() {
  return kdms::composeUrl(context->builtIn.at(bench::kAskedService).servings.at("DEFAULT"));
}

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // An even count gives the mean of the middle two: 1, 2, 4, 9 yields 3.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void lookupOnce(const Library& lib, const char* name) {
  char* text = lib.url(name);
  benchmark::DoNotOptimize(text);
  lib.release(text);
}

}  // namespace lookupbench

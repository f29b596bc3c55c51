// A document's parse in its two halves: JsonCpp's reading of the text into
// its tree, and the conversion of that tree into the model, for the
// compiled-in document (465 services, the size of a downloaded one), each
// beside the whole parse in the same run.
#include <benchmark/benchmark.h>

#include <json/reader.h>
#include <json/value.h>

#include <string>

#include "core/config_parser.h"
#include "core/config_tree.h"
#include "tests/support/files.h"

namespace {

const std::string& documentText() {
  static const std::string text = [] {
    std::string read;
    testsupport::tryReadFile(std::string(DSVC_SOURCE_DIR) + "/sources/builtin_domain_cn.json", &read);
    return read;
  }();
  return text;
}

Json::Value documentTree() {
  Json::Value root;
  Json::Reader reader;
  const std::string& text = documentText();
  if (!reader.parse(text.data(), text.data() + text.size(), root, true)) root = Json::Value();
  return root;
}

void BM_ReadTree(benchmark::State& state) {
  const std::string& text = documentText();
  for (auto _ : state) {
    Json::Value root;
    Json::Reader reader;
    benchmark::DoNotOptimize(reader.parse(text.data(), text.data() + text.size(), root, true));
  }
}
BENCHMARK(BM_ReadTree)->Unit(benchmark::kMicrosecond);

void BM_ConvertTree(benchmark::State& state) {
  const Json::Value root = documentTree();
  size_t services = 0;
  for (auto _ : state) {
    kdms::DomainConfigData document;
    if (!kdms::convertDocumentTree(root, false, document)) state.SkipWithError("no document");
    services = document.size();
  }
  state.counters["services"] = static_cast<double>(services);
}
BENCHMARK(BM_ConvertTree)->Unit(benchmark::kMicrosecond);

void BM_ParseText(benchmark::State& state) {
  const std::string& text = documentText();
  for (auto _ : state) {
    kdms::DomainConfigData document;
    if (!kdms::KDomainConfigParser().parseText(text, false, document))
      state.SkipWithError("no document");
  }
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// What the figures of bench_lookup share: the library as the measuring
// process loaded it (through its exports alone), the environment it
// measures in, and the small helpers every figure uses. Each figure's
// benchmarks live in a file of their own (lookup_figures.cpp,
// start_figures.cpp, reload_figures.cpp, wine_figures.cpp); bench_lookup.cpp
// holds the two roles of the program.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "core/config_parser.h"

namespace lookupbench {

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
// Set by the measuring process before any benchmark runs.
extern Context* context;

// What the built-in document answers for the asked service.
std::string builtInUrl();

// The median; 0 of none.
double medianOf(std::vector<double> values);

// One lookup through the exports, its answer released.
void lookupOnce(const Library& lib, const char* name);

}  // namespace lookupbench

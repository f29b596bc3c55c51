// What the fuzz targets share: a check that stops the run when a property
// the code promises does not hold, so that libFuzzer keeps the input as a
// crash, and the regression replay fails on it the same way.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                    \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, \
                   #condition);                                                  \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

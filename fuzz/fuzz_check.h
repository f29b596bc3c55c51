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

#ifdef _WIN32
#include "platform/win32/win32.h"

// True under Wine for a place where Wine is known to differ from Windows;
// the gap is printed once, so that a check passed over is never passed over
// silently. Every gap is listed in docs/windows.md.
inline bool knownWineGap(const char* gap) {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  static bool printed = false;
  if (wine && !printed) {
    std::printf("[ WINE GAP ] %s\n", gap);
    printed = true;
  }
  return wine;
}
#else
inline bool knownWineGap(const char*) { return false; }
#endif

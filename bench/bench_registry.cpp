// What a registry value costs on a warm machine, in a registry of its own
// (DOMAINSVC_REGISTRY_DIR, a fresh folder): a write through an open key
// (the hive locked, read, changed in memory, written to a new file,
// flushed to disk and renamed into place), and a read, through an open
// key and as the library reads a setting (open, query, close), and a chain
// build's reads with and without one registry pass. The hive holds about
// as many keys and values as the six-source environment's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/handles/reg_key.h"
#include "platform/registry/registry_pass.h"
#include "platform/registry/registry_settings.h"
#include "platform/text/wide_string.h"
#include "platform/win32/win32.h"
#include "tests/support/files.h"

namespace {

const WCHAR kManagerKey[] = WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr");

LSTATUS setText(HKEY key, const WString& name, const WString& text) {
  return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// The manager's key, opened for `rights`, in a hive filled as the
// environment's is: the manager's values, its digests and the shell folders.
kdms::RegKey managerKey(REGSAM rights) {
  HKEY opened = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kManagerKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, nullptr, &opened, nullptr);
  kdms::RegKey key(opened);
  for (int i = 0; i < 24; ++i)
    setText(key.get(), WIDE("Setting") + WString(1, WCHAR('A' + i)),
            WIDE("a value of about the size of a digest or a folder path, 0123456789"));
  HKEY opened2 = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, kManagerKey, 0, rights, &opened2);
  return kdms::RegKey(opened2);
}

void BM_RegistryWrite(benchmark::State& state) {
  const kdms::RegKey key = managerKey(KEY_SET_VALUE);
  unsigned round = 0;
  for (auto _ : state) {
    const LSTATUS written =
        setText(key.get(), WIDE("UsingUserId"), (++round & 1) != 0 ? WIDE("1000") : WIDE("1001"));
    if (written != ERROR_SUCCESS) state.SkipWithError("a write failed");
  }
}
BENCHMARK(BM_RegistryWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RegistryRead_OpenKey(benchmark::State& state) {
  const kdms::RegKey key = managerKey(KEY_QUERY_VALUE);
  setText(managerKey(KEY_SET_VALUE).get(), WIDE("UsingUserId"), WIDE("1000"));
  BYTE data[64];
  for (auto _ : state) {
    DWORD size = sizeof data;
    if (RegQueryValueExW(key.get(), WIDE("UsingUserId"), nullptr, nullptr, data, &size) !=
        ERROR_SUCCESS)
      state.SkipWithError("a read failed");
  }
}
BENCHMARK(BM_RegistryRead_OpenKey)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RegistryRead_OpenQueryClose(benchmark::State& state) {
  setText(managerKey(KEY_SET_VALUE).get(), WIDE("UsingUserId"), WIDE("1000"));
  BYTE data[64];
  for (auto _ : state) {
    HKEY opened = nullptr;
    DWORD size = sizeof data;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kManagerKey, 0, KEY_QUERY_VALUE, &opened) !=
            ERROR_SUCCESS ||
        RegQueryValueExW(opened, WIDE("UsingUserId"), nullptr, nullptr, data, &size) !=
            ERROR_SUCCESS)
      state.SkipWithError("a read failed");
    RegCloseKey(opened);
  }
}
BENCHMARK(BM_RegistryRead_OpenQueryClose)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The registry reads of a chain build: nine settings, each a key opened
// and its value queried twice (size, then data), some 27 calls; with
// Arg(1) in one pass, as the chain build makes them, with Arg(0) each call
// checking the hive file on its own.
void BM_RegistryChainBuildReads(benchmark::State& state) {
  setText(managerKey(KEY_SET_VALUE).get(), WIDE("UsingUserId"), WIDE("1000"));
  const bool inOnePass = state.range(0) != 0;
  for (auto _ : state) {
    std::unique_ptr<kdms::RegistryPass> pass;
    if (inOnePass) pass = std::make_unique<kdms::RegistryPass>();
    for (int i = 0; i < 9; ++i) {
      const std::string name = i == 0 ? "UsingUserId" : "Setting" + std::string(1, char('A' + i));
      if (kdms::readDomainMgrValue(name, "").empty()) state.SkipWithError("a read failed");
    }
  }
}
BENCHMARK(BM_RegistryChainBuildReads)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  testsupport::TempFolder registry;
  if (!registry.failure().empty()) return 1;
  setenv("DOMAINSVC_REGISTRY_DIR", registry.path().c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

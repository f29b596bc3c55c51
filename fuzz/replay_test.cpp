// Every input kept for a fuzz target, the crashes once found (regressions/)
// and the seeds (corpus/), run again through the target's own entry point.
// A target checks its properties itself and aborts when one breaks, so a
// kept input that crashes again fails this program.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

#define DSVC_FUZZ_TARGET(name) extern "C" int dsvcFuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef DSVC_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

#define DSVC_FUZZ_TARGET(name) {#name, dsvcFuzz_##name},
const Target kTargets[] = {
#include "fuzz_targets.inc"
};
#undef DSVC_FUZZ_TARGET

// Replays the files of fuzz/FOLDER/NAME/; returns how many there were.
size_t replay(const Target& target, const char* folder) {
  const fs::path dir = fs::u8path(DSVC_FUZZ_DIR) / folder / target.name;
  std::error_code error;
  if (!fs::is_directory(dir, error)) return 0;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  for (const fs::path& file : files) {
    std::string bytes;
    EXPECT_TRUE(testsupport::tryReadFile(file.u8string(), &bytes)) << file.u8string();
    // Named before the call, so that a crash says which input it was.
    std::printf("%s: %s\n", target.name, file.filename().u8string().c_str());
    std::fflush(stdout);
    EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
        << target.name << ": " << file.u8string();
  }
  return files.size();
}

TEST(FuzzRegressions, EveryKeptInputRunsCleanThroughItsTarget) {
  for (const Target& target : kTargets) {
    const size_t seeds = replay(target, "corpus");
    replay(target, "regressions");
    EXPECT_GT(seeds, 0u) << target.name << " has no seed in fuzz/corpus/" << target.name;
  }
}

}  // namespace

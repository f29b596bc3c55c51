#include "core/config_path.h"

#include <gtest/gtest.h>

namespace kdms {
namespace {

TEST(NormalizeConfigPath, SeparatorsBecomeSingleBackslashesAndNothingElseChanges) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:/data//x.cfg", "C:\\data\\x.cfg"},
      {"\\\\server\\share\\\\a", "\\server\\share\\a"},
      {"/\\/\\", "\\"},
      {"C:\\Data\\.\\..\\X.CFG\\", "C:\\Data\\.\\..\\X.CFG\\"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeConfigPath(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace kdms

/*
 * Checks that splitting text at commas drops pieces of no length but keeps blanks, order and
 * duplicates.
 */
#include "core/list_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kdms {
namespace {

TEST(ListSplitTest, SplitsAtEveryCommaDroppingEmptyPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {",", {}},
      {",,,", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {",a,,b,", {"a", "b"}},
      {"alpha,, beta,gamma", {"alpha", " beta", "gamma"}},
      {" a , b ", {" a ", " b "}},
      {" ", {" "}},
      {"a,a", {"a", "a"}},
  };
  for (const Case& c : cases) {
    // The brackets tell apart inputs that would print alike: the empty text shows as [] and a
    // blank as [ ].
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(splitList(c.text), c.pieces);
  }
}

}  // namespace
}  // namespace kdms

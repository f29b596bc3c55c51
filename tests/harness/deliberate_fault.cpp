// A test program that ends part way on purpose, for proving that the
// suite's runner fails such a run. DSVC_DELIBERATE_FAULT picks how:
// "crash" reads through a null pointer, "abort" aborts, "exit" exits with
// status 0, "assert" fails one ordinary assertion and lets the run end
// with its whole report. Without it every case passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(Deliberate, RunsBeforeTheFault) { EXPECT_EQ(1 + 1, 2); }

TEST(Deliberate, Faults) {
  const char* fault = std::getenv("DSVC_DELIBERATE_FAULT");
  if (fault == nullptr) return;
  if (std::strcmp(fault, "crash") == 0) {
    volatile int* const nowhere = nullptr;
    EXPECT_EQ(*nowhere, 0);
  } else if (std::strcmp(fault, "abort") == 0) {
    std::abort();
  } else if (std::strcmp(fault, "exit") == 0) {
    std::exit(0);
  } else if (std::strcmp(fault, "assert") == 0) {
    EXPECT_EQ(1 + 1, 3) << "a deliberate failure";
  }
}

TEST(Deliberate, RunsAfterTheFault) { EXPECT_EQ(2 + 2, 4); }

}  // namespace

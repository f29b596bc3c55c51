// The owner template's contract, with a trait that counts what it closes.
#include "platform/handles/scoped_generic.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "platform/handles/reg_key.h"
#include "platform/text/text_convert.h"
#include "tests/support/registry_sandbox.h"

namespace {

// Values are small integers; 0 and -1 both mean "none", as null and
// INVALID_HANDLE_VALUE do for kernel handles.
struct CountingTraits {
  using Handle = int;
  // The map is a function-local static, built at first use and shared by every Counted in the
  // process, so counts carry over until someone clears them.
  static std::map<int, int>& closes() {
    static std::map<int, int> counts;
    return counts;
  }
  static Handle invalid() { return 0; }
  static bool isValid(Handle value) { return value != 0 && value != -1; }
  // Indexing creates a missing entry at zero before the increment: the first close of 7 leaves {7:
  // 1}, a second {7: 2}. It doesn't test validity, so closing 0 or -1 would show up as an entry
  // too.
  static void close(Handle value) { ++closes()[value]; }
};
using Counted = kdms::ScopedGeneric<CountingTraits>;

// Looks the value up with find, since indexing would insert a zero entry and spoil the later
// comparison of the whole map: asking about 7 too early would leave {7: 0}, which differs from an
// empty map.
int closesOf(int value) {
  const auto found = CountingTraits::closes().find(value);
  return found == CountingTraits::closes().end() ? 0 : found->second;
}

struct Expected {
  int held;  // what the owner holds afterwards (0: nothing)
  // Compared as a whole, so a value missing here must never have been closed, and each count must
  // match exactly.
  std::map<int, int> closes;
};

TEST(ScopedGeneric, EachStepClosesWhatItGivesUpOnceAndNothingElse) {
  struct Case {
    const char* what;
    // Runs on a fresh owner; returns what the step handed out, if anything.
    Counted (*step)(int* handedOut);
    Expected expected;  // of the returned owner, and the closes once it is gone
  };
  const Case cases[] = {
      {"taking a value holds it and closes it when it goes",
       [](int*) { return Counted(7); }, {7, {{7, 1}}}},
      {"an invalid value is held as nothing and never closed",
       [](int*) { return Counted(-1); }, {0, {}}},
      {"reset closes the old value once and holds the new",
       [](int*) {
         Counted owner(7);
         owner.reset(8);
         // Checked inside the step because the final map can't tell a close at the reset from one
         // put off until the owner goes.
         EXPECT_EQ(closesOf(7), 1) << "at the reset";
         return owner;
       },
       {8, {{7, 1}, {8, 1}}}},
      {"reset to nothing closes and holds nothing",
       [](int*) {
         Counted owner(7);
         owner.reset();
         return owner;
       },
       {0, {{7, 1}}}},
      {"reset to the value held keeps it open",
       [](int*) {
         Counted owner(7);
         // An owner that closed before comparing would count 7 here and again at its destruction,
         // ending at 2 while holding a closed value in between.
         owner.reset(7);
         EXPECT_EQ(closesOf(7), 0) << "at the reset";
         return owner;
       },
       {7, {{7, 1}}}},
      {"release hands over without closing",
       [](int* handedOut) {
         Counted owner(7);
         *handedOut = owner.release();
         return owner;
       },
       {0, {}}},
      {"move construction leaves the source empty",
       [](int*) {
         Counted source(7);
         // The source is read after the move on purpose: if it still held 7, both owners would
         // close it and the count would be 2.
         Counted target(std::move(source));
         EXPECT_FALSE(source.isValid());
         EXPECT_EQ(source.get(), 0);
         return target;
       },
       {7, {{7, 1}}}},
      {"move assignment closes the target's old value and empties the source",
       [](int*) {
         Counted source(7);
         Counted target(8);
         target = std::move(source);
         EXPECT_EQ(closesOf(8), 1) << "at the assignment";
         EXPECT_FALSE(source);
         return target;
       },
       {7, {{7, 1}, {8, 1}}}},
      {"moving onto itself keeps the value",
       [](int*) {
         Counted owner(7);
         // The reference makes source and target one object. A move assignment that closed its old
         // value first, or emptied its source last, would lose the 7.
         Counted& same = owner;
         owner = std::move(same);
         return owner;
       },
       {7, {{7, 1}}}},
  };
  for (const Case& c : cases) {
    // Every row shares the counts, and most use 7, so leftovers from one row would fail the next.
    CountingTraits::closes().clear();
    int handedOut = 0;
    {
      // The inner scope destroys the owner before the counts are compared, so its final close is
      // included.
      Counted owner = c.step(&handedOut);
      EXPECT_EQ(owner.get(), c.expected.held) << c.what;
      EXPECT_EQ(static_cast<bool>(owner), c.expected.held != 0) << c.what;
      EXPECT_EQ(owner.isValid(), c.expected.held != 0) << c.what;
    }
    EXPECT_EQ(CountingTraits::closes(), c.expected.closes) << c.what;
    // Zero means that the step handed nothing out.
    if (handedOut != 0) {
      EXPECT_EQ(handedOut, 7) << c.what;
      EXPECT_EQ(closesOf(handedOut), 0) << c.what << ": the owner closed what it handed over";
    }
  }
}

// A failed open keeps what the key owner held, still open and usable.
TEST(ScopedGeneric, AFailedKeyOpenLeavesTheHeldKey) {
  // Declared before the key owners, so it is destroyed after they have closed their keys.
  testsupport::RegistrySandbox sandbox;
  const WString kKey = WIDE("Software\\Veltrano\\OwnerTest");
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &created, nullptr),
            ERROR_SUCCESS);
  kdms::RegKey creator(created);
  const DWORD value = 5;
  ASSERT_EQ(RegSetValueExW(creator.get(), WIDE("v"), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);

  kdms::RegKey key;
  ASSERT_EQ(key.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_READ), ERROR_SUCCESS);
  // A plain copy for comparison; the owner still closes the key.
  const HKEY held = key.get();
  EXPECT_EQ(key.open(HKEY_CURRENT_USER, (kKey + WIDE("\\Missing")).c_str(), KEY_READ),
            ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(key.isValid());
  EXPECT_EQ(key.get(), held);
  DWORD read = 0;
  DWORD size = sizeof read;
  // Equal handle values don't prove the key is open, since a closed handle keeps its number.
  // Reading the stored 5 through it does.
  EXPECT_EQ(RegQueryValueExW(key.get(), WIDE("v"), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&read), &size),
            ERROR_SUCCESS)
      << "the held key was closed by the failed open";
  EXPECT_EQ(read, value);
}

}  // namespace

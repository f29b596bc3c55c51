// MultiByteToWideChar and WideCharToMultiByte for CP_UTF8, as Windows
// documents them.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/wide_string.h"
#include "platform/win32/win32.h"
#include "tests/support/host.h"

namespace {

using Units = WString;

// Test names from the case labels.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param) {
  // GoogleTest accepts only letters, digits and underscores here, so "beyond U+10FFFF" becomes
  // "beyond_U_10FFFF". Labels must still differ from each other after this, as test names in a
  // suite have to be unique.
  std::string name = param.param.label;
  for (char& ch : name) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have.
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// One row serves both tests below. For valid input, replaced is also what the strict conversion
// must give; for invalid input the strict one must fail.
struct Utf8Case {
  const char* label;
  std::string input;
  Units replaced;  // the result without flags
  bool valid;      // whether MB_ERR_INVALID_CHARS accepts it
};

// A sequence that starts well and breaks off gives one U+FFFD for all its bytes, as E2 82 at the
// end does. A byte that cannot continue what came before is read afresh: C3 C3 A9 gives U+FFFD and
// then U+00E9. In E0 80 AF the 80 is out of range after E0, so E0 stands alone and the two
// leftover continuation bytes get one U+FFFD each, three in all.
const Utf8Case kUtf8Cases[] = {
    {"ascii", "Az", WIDE("Az"), true},
    {"two bytes", "\xC3\xA9", WIDE("\u00E9"), true},
    {"three bytes", "\xE2\x82\xAC", WIDE("\u20AC"), true},
    {"four bytes", "\xF0\x9F\x98\x80", WIDE("\U0001F600"), true},
    {"highest code point", "\xF4\x8F\xBF\xBF", WIDE("\U0010FFFF"), true},
    {"byte order mark kept", "\xEF\xBB\xBFz", WIDE("\uFEFFz"), true},
    {"lone continuation", "\x80", WIDE("\uFFFD"), false},
    {"invalid lead bytes", "\xC0\xC1\xF5\xFF", WIDE("\uFFFD\uFFFD\uFFFD\uFFFD"), false},
    {"overlong two bytes", "\xC0\xAF", WIDE("\uFFFD\uFFFD"), false},
    {"overlong three bytes", "\xE0\x80\xAF", WIDE("\uFFFD\uFFFD\uFFFD"), false},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", WIDE("\uFFFD\uFFFD\uFFFD\uFFFD"), false},
    {"encoded surrogate", "\xED\xA0\x80", WIDE("\uFFFD\uFFFD\uFFFD"), false},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", WIDE("\uFFFD\uFFFD\uFFFD\uFFFD"), false},
    {"truncated at the end", "a\xE2\x82", WIDE("a\uFFFD"), false},
    {"truncated before ascii", "\xF0\x9F\x98Z", WIDE("\uFFFDZ"), false},
    {"truncated before a lead", "\xC3\xC3\xA9", WIDE("\uFFFD\u00E9"), false},
    {"valid around invalid", "\xC3\xA9\x80\xE2\x82\xAC", WIDE("\u00E9\uFFFD\u20AC"), false},
};

// GoogleTest finds this overload by the argument's type and prints the label in place of the raw
// structure.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }

class Utf8ToUtf16 : public testing::TestWithParam<Utf8Case> {};

// Converts in two steps, first asking for the size and then filling a buffer of exactly that size.
// The length is passed explicitly, so no terminator is counted. A failure returns "<failed>" right
// after the failing call, which lets the caller still read its last error. Empty input also ends
// there, as a length of 0 is refused.
Units convert(const std::string& input, DWORD flags) {
  const int size = static_cast<int>(input.size());
  const int units = MultiByteToWideChar(CP_UTF8, flags, input.data(), size, nullptr, 0);
  if (units <= 0) return WIDE("<failed>");
  Units out(static_cast<size_t>(units), WIDE('\0'));
  // The second call must write exactly as many units as the first one promised.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, input.data(), size, &out[0], units), units);
  return out;
}

// A lead byte whose second byte is out of its range: one U+FFFD per
// maximal subpart here; Wine gives one fewer, and whether Windows does is
// not settled.
bool unsettledOnWine(const Utf8Case& c) {
  // Rows are picked by their label text, so a label changed in the table must be changed here as
  // well; otherwise its row is no longer recognised.
  for (const char* label : {"overlong three bytes", "overlong four bytes", "encoded surrogate",
                            "beyond U+10FFFF"}) {
    if (std::strcmp(c.label, label) == 0)
      return testsupport::knownWineGap("a lead byte with an out-of-range second byte");
  }
  return false;
}

TEST_P(Utf8ToUtf16, ReplacesEachMaximalSubpart) {
  if (unsettledOnWine(GetParam())) GTEST_SKIP();
  EXPECT_EQ(convert(GetParam().input, 0), GetParam().replaced);
}

TEST_P(Utf8ToUtf16, StrictFlagRefusesInvalidInput) {
  const Utf8Case& c = GetParam();
  // Cleared first, so that an error left by an earlier call cannot pass for this one's.
  SetLastError(ERROR_SUCCESS);
  const Units strict = convert(c.input, MB_ERR_INVALID_CHARS);
  if (c.valid) {
    EXPECT_EQ(strict, c.replaced);
  } else {
    EXPECT_EQ(strict, WIDE("<failed>"));
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
}

// Runs both tests above for each of the 17 rows, named after their labels.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToUtf16, testing::ValuesIn(kUtf8Cases), caseName<Utf8Case>);

// The counterpart for the other direction, with the roles of the two encodings swapped.
struct Utf16Case {
  const char* label;
  Units input;
  std::string replaced;
  bool valid;  // whether WC_ERR_INVALID_CHARS accepts it
};

const Utf16Case kUtf16Cases[] = {
    {"ascii", WIDE("Az"), "Az", true},
    {"two bytes", WIDE("\u00E9"), "\xC3\xA9", true},
    {"three bytes", WIDE("\u20AC"), "\xE2\x82\xAC", true},
    {"surrogate pair", WIDE("\U0001F600"), "\xF0\x9F\x98\x80", true},
    {"lone high", Units(1, WIDE('\xD800')), "\xEF\xBF\xBD", false},
    {"lone low", Units(1, WIDE('\xDC00')), "\xEF\xBF\xBD", false},
    {"high then ascii", Units{WIDE('\xD83D'), WIDE('Z')}, "\xEF\xBF\xBDZ", false},
    {"low then high", Units{WIDE('\xDC00'), WIDE('\xD800')}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},
    {"high before a pair", Units{WIDE('\xD800'), WIDE('\xD800'), WIDE('\xDC00')}, "\xEF\xBF\xBD\xF0\x90\x80\x80",
     false},
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.label; }

class Utf16ToUtf8 : public testing::TestWithParam<Utf16Case> {};

// The same two steps from UTF-16 to UTF-8; the type of the input picks the overload. The last two
// arguments stay null, as Windows refuses a default character for CP_UTF8.
std::string convert(const Units& input, DWORD flags) {
  const int size = static_cast<int>(input.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, flags, input.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "<failed>";
  std::string out(static_cast<size_t>(bytes), '\0');
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, flags, input.data(), size, &out[0], bytes, nullptr, nullptr),
      bytes);
  return out;
}

TEST_P(Utf16ToUtf8, ReplacesUnpairedSurrogates) {
  EXPECT_EQ(convert(GetParam().input, 0), GetParam().replaced);
}

TEST_P(Utf16ToUtf8, StrictFlagRefusesUnpairedSurrogates) {
  const Utf16Case& c = GetParam();
  const std::string strict = convert(c.input, WC_ERR_INVALID_CHARS);
  // As above, replaced doubles as the strict result where the input is valid.
  if (c.valid) {
    EXPECT_EQ(strict, c.replaced);
  } else {
    EXPECT_EQ(strict, "<failed>");
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16ToUtf8, testing::ValuesIn(kUtf16Cases), caseName<Utf16Case>);

// The first and last code point of each encoding length, with their
// published encodings.
struct BoundaryCase {
  const char* label;
  std::string utf8;
  Units utf16;
};

// UTF-8 grows from one byte to two at U+80, to three at U+800 and to four at U+10000, where UTF-16
// also goes from one unit to a pair. For U+10FFFF, taking off 0x10000 leaves 0xFFFFF, ten set bits
// for each half: D800 + 3FF = DBFF and DC00 + 3FF = DFFF.
const BoundaryCase kBoundaryCases[] = {
    {"U+7F", "\x7F", Units{WIDE('\x7F')}},
    {"U+80", "\xC2\x80", Units{WIDE('\x80')}},
    {"U+7FF", "\xDF\xBF", Units{WIDE('\x7FF')}},
    {"U+800", "\xE0\xA0\x80", Units{WIDE('\x800')}},
    {"U+FFFF", "\xEF\xBF\xBF", Units{WIDE('\xFFFF')}},
    {"U+10000", "\xF0\x90\x80\x80", Units{WIDE('\xD800'), WIDE('\xDC00')}},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", Units{WIDE('\xDBFF'), WIDE('\xDFFF')}},
};

TEST(UnicodeConversion, EncodingLengthBoundariesConvertBothWays) {
  std::string allUtf8;
  Units allUtf16;
  for (const BoundaryCase& c : kBoundaryCases) {
    // The strict flags make this also a check that every boundary value counts as valid, U+FFFF
    // included.
    EXPECT_TRUE(convert(c.utf8, MB_ERR_INVALID_CHARS) == c.utf16) << c.label;
    EXPECT_EQ(convert(c.utf16, WC_ERR_INVALID_CHARS), c.utf8) << c.label;
    allUtf8 += c.utf8;
    allUtf16 += c.utf16;
  }
  // Side by side, each one's bytes end where the next one's begin.
  EXPECT_TRUE(convert(allUtf8, MB_ERR_INVALID_CHARS) == allUtf16);
  EXPECT_EQ(convert(allUtf16, WC_ERR_INVALID_CHARS), allUtf8);
}

TEST(UnicodeConversion, MinusOneLengthConvertsAndCountsTheTerminator) {
  // The text goes on after the first zero, so the counts show that conversion ends there: a,
  // U+00E9 and the NUL make 3 units, and the b is not reached.
  const char text[] = "a\xC3\xA9\0b";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 3);
  // Prefilled with x, so that the fourth unit shows whether anything was written after the
  // terminator.
  WCHAR wide[8] = {WIDE('x'), WIDE('x'), WIDE('x'), WIDE('x'), WIDE('x'), WIDE('x'), WIDE('x'), WIDE('x')};
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 8), 3);
  // Compares 4 units although 3 were written: the last must still be the x from the filling.
  EXPECT_EQ(Units(wide, 4), Units(WIDE("a\u00E9\0x"), 4));

  const WCHAR units[] = WIDE("a\u00E9\0b");
  // One byte for a, two for U+00E9 and one for the NUL.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, units, -1, nullptr, 0, nullptr, nullptr), 4);
  char bytes[8] = "xxxxxxx";
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, units, -1, bytes, 8, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(bytes, 5), std::string("a\xC3\xA9\0x", 5));
}

TEST(UnicodeConversion, EveryNegativeLengthMeansNulTerminated) {
  // The results must match those for -1: 3 units and 4 bytes, each with the terminator counted.
  for (int length : {-2, -5, -1000}) {
    WCHAR wide[4] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xC3\xA9", length, wide, 4), 3) << length;
    EXPECT_EQ(Units(wide, 3), Units(WIDE("a\u00E9\0"), 3)) << length;
    char bytes[5] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("a\u00E9"), length, bytes, 5, nullptr, nullptr), 4)
        << length;
    EXPECT_EQ(std::string(bytes, 4), std::string("a\xC3\xA9\0", 4)) << length;
  }
}

TEST(UnicodeConversion, ZeroOutputSizeQueriesEvenWithABuffer) {
  // A single unit would be too small for the 3 that are counted. The x has to survive, which shows
  // that a size of 0 leaves the buffer alone even when one is passed.
  WCHAR wide[1] = {WIDE('x')};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC!", -1, wide, 0), 3);
  EXPECT_EQ(wide[0], WIDE('x'));
  char bytes[1] = {'x'};
  // Three bytes for U+20AC, one for the exclamation mark and one for the NUL.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("\u20AC!"), -1, bytes, 0, nullptr, nullptr), 5);
  EXPECT_EQ(bytes[0], 'x');
}

TEST(UnicodeConversion, CountedLengthKeepsEmbeddedNulsAndAddsNone) {
  const std::string text("a\0b", 3);
  // Three go in and three come out: the zero in the middle is converted like any other character,
  // and no terminator is added at the end.
  EXPECT_EQ(convert(text, 0), Units(WIDE("a\0b"), 3));
  EXPECT_EQ(convert(Units(WIDE("a\0b"), 3), 0), text);
}

TEST(UnicodeConversion, TooSmallBufferFails) {
  // The array is larger than the sizes passed below, so the refusals rest on the stated size
  // alone.
  WCHAR wide[4];
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 3), 0);  // no room for the NUL
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  if (!testsupport::knownWineGap("a 4-byte character into a 1-unit buffer writes half a pair")) {
    SetLastError(ERROR_SUCCESS);
    // The character needs two units. With room for one the call must fail and not hand over half
    // of a pair.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 3), 3);  // exactly enough

  char bytes[4];
  SetLastError(ERROR_SUCCESS);
  // U+20AC takes 3 bytes: 2 are refused, and 3 are exactly enough because a counted length adds no
  // NUL.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("\u20AC"), 1, bytes, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("\u20AC"), 1, bytes, 3, nullptr, nullptr), 3);
}

// One call that has to be refused. Each row gets a single thing wrong and keeps the rest valid, so
// the expected error can be put down to that one argument.
struct BadCall {
  const char* label;
  UINT codePage;
  DWORD flags;
  const char* text;
  int textLength;
  // False passes a null buffer. Together with an output size of 0 that would be a proper size
  // query, so the row using it states a size of 4.
  bool withBuffer;
  int outLength;
  DWORD error;
  // Null where Wine refuses the call too; otherwise the text that is passed to knownWineGap.
  const char* wineGap;  // where Wine accepts what Windows refuses
};

TEST(UnicodeConversion, MultiByteToWideCharRefusesBadArguments) {
  const DWORD kPrecomposed = 0x1;  // a flag the UTF-8 code page does not take
  const BadCall calls[] = {
      {"null text", CP_UTF8, 0, nullptr, 1, true, 4, ERROR_INVALID_PARAMETER, nullptr},
      {"zero length", CP_UTF8, 0, "a", 0, true, 4, ERROR_INVALID_PARAMETER, nullptr},
      {"negative buffer size", CP_UTF8, 0, "a", 1, true, -1, ERROR_INVALID_PARAMETER, nullptr},
      {"size without buffer", CP_UTF8, 0, "a", 1, false, 4, ERROR_INVALID_PARAMETER, nullptr},
      {"unknown flag", CP_UTF8, kPrecomposed, "a", 1, true, 4, ERROR_INVALID_FLAGS,
       "MultiByteToWideChar takes flags CP_UTF8 does not"},
  };
  for (const BadCall& call : calls) {
    // A row is left out only if it names a gap and knownWineGap confirms it; rows without one are
    // checked everywhere.
    if (call.wineGap != nullptr && testsupport::knownWineGap(call.wineGap)) continue;
    WCHAR out[4];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(call.codePage, call.flags, call.text, call.textLength,
                                  call.withBuffer ? out : nullptr, call.outLength),
              0)
        << call.label;
    EXPECT_EQ(GetLastError(), call.error) << call.label;
  }
}

TEST(UnicodeConversion, WideCharToMultiByteRefusesBadArguments) {
  const DWORD kNoBestFit = 0x400;
  const char defaultChar[] = "?";
  BOOL usedDefault = FALSE;
  // Has its own structure because this direction takes two more arguments, the default character
  // and the used-default flag. The text is the same "a" in every row, which is why null text is
  // tested after the loop.
  struct Call {
    const char* label;
    UINT codePage;
    DWORD flags;
    int textLength;
    LPCSTR defaultChar;
    LPBOOL usedDefault;
    DWORD error;
    const char* wineGap;  // where Wine accepts what Windows refuses
  };
  const char* const kDefaultCharGap = "WideCharToMultiByte takes a default character for CP_UTF8";
  const char* const kFlagGap = "WideCharToMultiByte takes flags CP_UTF8 does not";
  // For CP_UTF8 both extra arguments must be null, and the mere presence of either is refused.
  // MB_ERR_INVALID_CHARS belongs to MultiByteToWideChar and is an invalid flag here.
  const Call calls[] = {
      {"zero length", CP_UTF8, 0, 0, nullptr, nullptr, ERROR_INVALID_PARAMETER, nullptr},
      {"default character", CP_UTF8, 0, 1, defaultChar, nullptr, ERROR_INVALID_PARAMETER,
       kDefaultCharGap},
      {"used-default flag", CP_UTF8, 0, 1, nullptr, &usedDefault, ERROR_INVALID_PARAMETER,
       kDefaultCharGap},
      {"the other direction's flag", CP_UTF8, MB_ERR_INVALID_CHARS, 1, nullptr, nullptr,
       ERROR_INVALID_FLAGS, nullptr},
      {"unknown flag", CP_UTF8, kNoBestFit, 1, nullptr, nullptr, ERROR_INVALID_FLAGS, kFlagGap},
  };
  for (const Call& call : calls) {
    if (call.wineGap != nullptr && testsupport::knownWineGap(call.wineGap)) continue;
    char out[4];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(call.codePage, call.flags, WIDE("a"), call.textLength, out, 4,
                                  call.defaultChar, call.usedDefault),
              0)
        << call.label;
    EXPECT_EQ(GetLastError(), call.error) << call.label;
  }
  SetLastError(ERROR_SUCCESS);
  // A null buffer of size 0 would make this a proper size query, so the null text is the only
  // thing to refuse.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, nullptr, 1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LastError, BelongsToEachThread) {
  // Both threads set theirs, then read it back once the other has set its
  // own; between the two calls only atomics run, since starting and
  // joining a thread may itself change the last error.
  std::atomic<int> set{0};
  // Stores the thread's own value, reports it and waits for the count to reach 2. Each read
  // therefore comes after both writes, and if the last error were shared, both threads would read
  // the same value and one check would fail.
  auto setThenRead = [&set](DWORD mine) {
    SetLastError(mine);
    set.fetch_add(1);
    while (set.load() < 2) std::this_thread::yield();
    return GetLastError();
  };
  // Starts as a value other than the expected one, so a thread that never stored its result would
  // be noticed.
  DWORD seenByOther = 1;
  std::thread other([&] { seenByOther = setThenRead(ERROR_BAD_FORMAT); });
  // Has to come after the other thread is created: this call waits for the second count, which
  // only that thread can add.
  const DWORD seenHere = setThenRead(ERROR_ACCESS_DENIED);
  // The join also makes the other thread's write to seenByOther visible, so the variable may not
  // be read before it.
  other.join();
  EXPECT_EQ(seenByOther, ERROR_BAD_FORMAT);
  EXPECT_EQ(seenHere, ERROR_ACCESS_DENIED);
}

}  // namespace

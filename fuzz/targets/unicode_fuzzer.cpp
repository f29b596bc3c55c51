// The UTF-8 / UTF-16 conversions of the seam, and the library's wrappers
// over them, on any bytes read both ways: as UTF-8, and as UTF-16 units.
// The size a call asks for is the size it then writes, a buffer one short
// fails without a write past it, valid input round-trips exactly, and what
// comes out is always valid.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/text/text_convert.h"
#include "platform/text/wide_string.h"
#include "platform/win32/win32.h"

namespace {

constexpr int kGuard = 8;

bool isHigh(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(WCHAR unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units with every unpaired surrogate replaced by U+FFFD.
WString repaired(const WString& units) {
  WString out;
  for (size_t at = 0; at < units.size(); ++at) {
    if (isHigh(units[at]) && at + 1 < units.size() && isLow(units[at + 1])) {
      out.push_back(units[at]);
      out.push_back(units[++at]);
    } else if (isHigh(units[at]) || isLow(units[at])) {
      out.push_back(static_cast<WCHAR>(0xFFFD));
    } else {
      out.push_back(units[at]);
    }
  }
  return out;
}

// A buffer of `size` elements followed by guard elements that no call may
// change.
template <typename Unit>
struct Guarded {
  explicit Guarded(int size) : units(static_cast<size_t>(size) + kGuard, static_cast<Unit>(0x5A)) {}
  Unit* data() { return units.data(); }
  bool guardsIntact(int size) const {
    for (size_t at = static_cast<size_t>(size); at < units.size(); ++at)
      if (units[at] != static_cast<Unit>(0x5A)) return false;
    return true;
  }
  std::vector<Unit> units;
};

// UTF-8 to UTF-16; returns the units, lenient.
WString toWide(const std::string& bytes) {
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
  FUZZ_CHECK(needed > 0);  // replacement makes every text convertible
  Guarded<WCHAR> exact(needed);
  FUZZ_CHECK(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, exact.data(), needed) ==
             needed);
  FUZZ_CHECK(exact.guardsIntact(needed));
  if (needed > 1) {
    Guarded<WCHAR> shorter(needed - 1);
    SetLastError(0);
    const int cut = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, shorter.data(),
                                        needed - 1);
    FUZZ_CHECK(shorter.guardsIntact(needed - 1));
    const bool lastIsPair = needed >= 2 && (exact.data()[needed - 1] & 0xFC00) == 0xDC00;
    if (!(lastIsPair && cut == needed - 1 &&
          knownWineGap("a 4-byte character cut by the buffer's end writes a lone high "
                       "surrogate and succeeds"))) {
      FUZZ_CHECK(cut == 0);
      FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    }
  }
  return WString(exact.data(), static_cast<size_t>(needed));
}

std::string toUtf8(const WString& units, DWORD flags) {
  const int length = static_cast<int>(units.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, flags, units.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed == 0) return std::string();
  Guarded<char> exact(needed);
  FUZZ_CHECK(WideCharToMultiByte(CP_UTF8, flags, units.data(), length, exact.data(), needed,
                                 nullptr, nullptr) == needed);
  FUZZ_CHECK(exact.guardsIntact(needed));
  if (needed > 1) {
    Guarded<char> shorter(needed - 1);
    SetLastError(0);
    FUZZ_CHECK(WideCharToMultiByte(CP_UTF8, flags, units.data(), length, shorter.data(),
                                   needed - 1, nullptr, nullptr) == 0);
    FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    FUZZ_CHECK(shorter.guardsIntact(needed - 1));
  }
  return std::string(exact.data(), static_cast<size_t>(needed));
}

bool validUtf8(const std::string& bytes) {
  return bytes.empty() ||
         MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                             static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

void asUtf8(const std::string& bytes) {
  if (bytes.empty()) return;
  const WString wide = toWide(bytes);
  FUZZ_CHECK(repaired(wide) == wide);

  const int strict = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
  if (strict == 0) {
    FUZZ_CHECK(GetLastError() == ERROR_NO_UNICODE_TRANSLATION);
  } else {
    FUZZ_CHECK(strict == static_cast<int>(wide.size()));
    FUZZ_CHECK(toUtf8(wide, 0) == bytes);  // valid UTF-8 round-trips exactly
  }
  // Whatever came out is valid UTF-16, so it converts back strictly into
  // valid UTF-8.
  const std::string back = toUtf8(wide, WC_ERR_INVALID_CHARS);
  FUZZ_CHECK(!back.empty() && validUtf8(back));

  // The library's wrappers end at the first NUL.
  const std::string upToNul(bytes.c_str());
  const WString lenient = kdms::utf8ToWide(bytes);
  FUZZ_CHECK(lenient.find(WCHAR(0)) == WString::npos);
  const WString strictWide = kdms::utf8ToWideStrict(bytes.c_str());
  if (!strictWide.empty()) {
    FUZZ_CHECK(strictWide == lenient);
    FUZZ_CHECK(kdms::wideToUtf8(strictWide) == upToNul);
  }
  FUZZ_CHECK(validUtf8(kdms::wideToUtf8(lenient)));
}

void asUtf16(const uint8_t* data, size_t size) {
  WString units(size / 2, 0);
  for (size_t at = 0; at < units.size(); ++at)
    units[at] = static_cast<WCHAR>(data[2 * at] | (data[2 * at + 1] << 8));
  if (units.empty()) return;
  const std::string lenient = toUtf8(units, 0);
  FUZZ_CHECK(!lenient.empty() && validUtf8(lenient));
  FUZZ_CHECK(toWide(lenient) == repaired(units));
  const bool unpaired = repaired(units) != units;
  SetLastError(0);
  const int strict = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(),
                                         static_cast<int>(units.size()), nullptr, 0, nullptr,
                                         nullptr);
  FUZZ_CHECK((strict == 0) == unpaired);
  if (unpaired) FUZZ_CHECK(GetLastError() == ERROR_NO_UNICODE_TRANSLATION);

  const std::string counted = kdms::wideToUtf8Counted(units);
  FUZZ_CHECK(counted == lenient);
  FUZZ_CHECK(kdms::utf8ToWide(kdms::wideToUtf8(units)) == repaired(WString(units.c_str())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  asUtf8(std::string(reinterpret_cast<const char*>(data), size));
  asUtf16(data, size);
  return 0;
}

/*
 * Each conversion first asks the platform for the length it needs, then fills a buffer of that
 * size; if either call fails, the result is the empty text. The two parsers let the C library scan
 * the digits and turn its error signals into 0.
 */
#include "platform/text/text_convert.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace kdms {

namespace {

WString utf8ToWideWithFlags(const char* text, DWORD flags) {
  if (text == nullptr || *text == '\0') return WString();
  // With -1 as the length the count includes the terminating NUL, so even a one-letter text gives
  // 2.
  int units = MultiByteToWideChar(CP_UTF8, flags, text, -1, nullptr, 0);
  if (units <= 0) return WString();
  std::vector<WCHAR> buffer(static_cast<size_t>(units));
  if (MultiByteToWideChar(CP_UTF8, flags, text, -1, buffer.data(), units) <= 0) return WString();
  return WString(buffer.data());  // ends at the first zero unit
}

}  // namespace

WString utf8ToWide(const std::string& text) { return utf8ToWideWithFlags(text.c_str(), 0); }

WString utf8ToWideStrict(const char* text) {
  return utf8ToWideWithFlags(text, MB_ERR_INVALID_CHARS);
}

std::string wideToUtf8(const WString& text) {
  if (text.empty()) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(bytes));
  if (WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer.data(), bytes, nullptr,
                          nullptr) <= 0)
    return std::string();
  return std::string(buffer.data());  // ends at the first zero byte
}

std::string wideToUtf8Counted(const WString& text) {
  // The platform call takes its length as an int and rejects 0, so both cases end here.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::string();
  const int units = static_cast<int>(text.size());
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  // An explicit length adds no terminator, so the string's size is exactly the converted bytes.
  std::string out(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), units, &out[0], bytes, nullptr, nullptr) <= 0)
    return std::string();
  return out;
}

int32_t parseIntOrZero(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno only on failure; an ERANGE left from earlier would turn a good number into
  // 0.
  errno = 0;
  long value = std::strtol(begin, &end, 10);
  // Where long has 64 bits, "3000000000" parses without ERANGE and only the INT32_MAX test rejects
  // it.
  if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

uint64_t parseUnsignedOrZero(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(begin, &end, 10);
  if (end == begin || errno == ERANGE) return 0;
  return static_cast<uint64_t>(value);
}

}  // namespace kdms

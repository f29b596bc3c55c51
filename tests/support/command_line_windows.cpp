/*
 * Builds the one UTF-16 string that a Windows program receives in place of an argument array.
 * commandLine converts each argument with wideText, passes it through quoted and joins the results
 * with spaces.
 */
#include "tests/support/command_line_windows.h"

#include <windows.h>

namespace testsupport {
namespace {

std::wstring quoted(const std::wstring& arg) {
  // An empty argument must still be quoted, or it would vanish between the spaces.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: doubled there, and one more
    // for the quote itself.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::wstring wideText(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  // This first call only counts the units; with an explicit size no terminating null is included.
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &out[0], units);
  return out;
}

std::wstring commandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += L' ';
    line += quoted(wideText(arg));
  }
  return line;
}

}  // namespace testsupport

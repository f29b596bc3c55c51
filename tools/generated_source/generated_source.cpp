/*
 * Checks identifiers by plain ASCII ranges, whatever the locale, and replaces files by way of a
 * temporary one. On failure writeWholeFile stores through error without a test, so it must not be
 * null.
 */
#include "tools/generated_source/generated_source.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace generated {

bool isIdentifier(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // A digit needs i > 0: "a1" passes and "1a" does not. Keywords such as "int" pass.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

bool writeWholeFile(const std::string& path, const std::string& content, std::string* error) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error = "cannot create " + temporary;
      return false;
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a full disk may show only now; the test has to follow it.
    out.close();
    if (!out) {
      *error = "cannot write " + temporary;
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code code;
  std::filesystem::rename(temporary, path, code);
  if (code) {
    *error = "cannot replace " + path + ": " + code.message();
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace generated

#include "tools/domainctl/json_error.h"

#include <json/reader.h>
#include <json/value.h>

#include <cctype>
#include <cstddef>

namespace domainctl {
namespace {

// Line and column (from 1) of `offset`, counting lines as the reader does:
// "\r\n", "\r" and "\n" each end one.
std::string placeOf(const std::string& text, size_t offset) {
  size_t line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\r' || text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  const size_t column = (offset < lineStart ? 0 : offset - lineStart) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::string jsonSyntaxError(const std::string& text) {
  Json::Reader reader;
  Json::Value root;
  try {
    if (reader.parse(text.data(), text.data() + text.size(), root, true)) return std::string();
  } catch (...) {
    return "it nests too deeply";
  }
  const std::vector<Json::Reader::StructuredError> errors = reader.getStructuredErrors();
  if (errors.empty()) return "it is no JSON text";
  std::string message = errors.front().message;
  while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  if (!message.empty())
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return placeOf(text, static_cast<size_t>(errors.front().offset_start)) + ": " + message;
}

}  // namespace domainctl

/*
 * Reads a file whole as bytes first and converts line ends afterwards, so the size limit applies
 * to the bytes on disk.
 */
#include "core/config_file_reader.h"

#include <algorithm>
#include <utility>

#include "platform/files/whole_file.h"
#include "platform/text/text_convert.h"

namespace kdms {
namespace {

// The C runtime's text mode: "\r\n" becomes "\n", 0x1A ends the text.
void translateTextMode(std::string& bytes) {
  // Without a 0x1A, find gives npos, the largest size_t, and min falls back to the full size.
  const size_t end = std::min(bytes.find('\x1a'), bytes.size());
  size_t out = 0;
  for (size_t in = 0; in < end; ++in) {
    // A lone "\r" stays; "a\r\nb" shrinks from 4 bytes to 3.
    if (bytes[in] == '\r' && in + 1 < end && bytes[in + 1] == '\n') continue;
    bytes[out++] = bytes[in];
  }
  bytes.resize(out);
}

}  // namespace

bool configFileOpens(const std::string& path) {
  return !path.empty() && openRegularFile(utf8ToWide(path)).isValid();
}

bool readConfigFile(const std::string& path, std::string& content) {
  content.clear();
  if (path.empty()) return false;
  std::string bytes;
  if (!readWholeFile(utf8ToWide(path), kConfigFileLimit, bytes)) return false;
  translateTextMode(bytes);
  content = std::move(bytes);
  return true;
}

}  // namespace kdms

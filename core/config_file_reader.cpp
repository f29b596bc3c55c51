#include "core/config_file_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/files/whole_file.h"
#include "platform/text/text_convert.h"

namespace kdms {
namespace {

// The C runtime's text mode: "\r\n" becomes "\n", 0x1A ends the text. The
// stretches between CRs move as blocks, so a file without CR costs two
// scans and no copy.
void translateTextMode(std::string& bytes) {
  const size_t end = std::min(bytes.find('\x1a'), bytes.size());
  char* data = &bytes[0];
  size_t out = 0;
  size_t in = 0;
  while (in < end) {
    const void* found = std::memchr(data + in, '\r', end - in);
    const size_t cr = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : end;
    if (out != in) std::memmove(data + out, data + in, cr - in);
    out += cr - in;
    if (cr == end) break;
    // A CR stays unless a LF follows it.
    if (cr + 1 >= end || data[cr + 1] != '\n') data[out++] = '\r';
    in = cr + 1;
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

#include "core/config_file_reader.h"

#include <cstdio>
#include <memory>

#include "platform/text/text_convert.h"
#include "platform/text/wide_string.h"

namespace kdms {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

ScopedFile openShared(const std::string& path) {
  if (path.empty()) return ScopedFile();
  const WString wide = utf8ToWide(path);
  if (wide.empty()) return ScopedFile();
  return ScopedFile(_wfsopen(wide.c_str(), WIDE("r"), _SH_DENYNO));
}

}  // namespace

bool configFileOpens(const std::string& path) { return openShared(path) != nullptr; }

bool readConfigFile(const std::string& path, std::string& content) {
  content.clear();
  ScopedFile file = openShared(path);
  if (!file) return false;
  char buffer[16384];
  for (;;) {
    const size_t read = std::fread(buffer, 1, sizeof(buffer), file.get());
    content.append(buffer, read);
    if (read < sizeof(buffer)) break;
  }
  if (std::ferror(file.get()) != 0) {
    content.clear();
    return false;
  }
  return true;
}

}  // namespace kdms

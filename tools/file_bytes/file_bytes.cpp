#include "tools/file_bytes/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace filebytes {

bool readFileBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) return false;
  std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  bytes.swap(read);
  return true;
}

}  // namespace filebytes

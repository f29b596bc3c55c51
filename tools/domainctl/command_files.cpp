#include "tools/domainctl/command_files.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "core/config_file_reader.h"
#include "tools/domainctl/call_errors.h"
#include "tools/file_bytes/file_bytes.h"

namespace domainctl {
namespace {

bool readBytes(std::istream& in, std::string& bytes) {
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// What the library's text-mode reading makes of raw bytes. Standard input
// on Windows is already in text mode; translating an already translated
// text again changes nothing but a "\r\r\n", which no document holds.
std::string asLibraryReads(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1a') break;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

}  // namespace

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string inputName(const std::string& path) {
  return path.empty() ? std::string("the standard input") : quoted(path);
}

std::string outputName(const std::string& path) {
  return path.empty() ? std::string("the standard output") : quoted(path);
}

int cannotRead(std::ostream& err, const std::string& name) {
  return failure(err, "cannot read " + name + "; check its name and that you may read it");
}

int cannotWrite(std::ostream& err, const std::string& name) {
  return failure(err, "cannot write " + name +
                          "; check that its folder exists and that you may write in it");
}

bool readInput(const std::string& path, std::string& bytes) {
  if (path.empty()) return readBytes(std::cin, bytes);
  return filebytes::readFileBytes(path, bytes);
}

bool readInputAsLibrary(const std::string& path, std::string& text) {
  if (path.empty()) {
    std::string bytes;
    if (!readBytes(std::cin, bytes)) return false;
    text = asLibraryReads(bytes);
    return true;
  }
  return kdms::readConfigFile(path, text);
}

bool writeOutput(const std::string& path, const std::string& bytes, std::ostream& out) {
  if (path.empty()) {
    out << bytes;
    out.flush();
    return out.good();
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  file.close();
  return !file.fail();
}

bool writeSecretFile(const std::string& path, const std::string& bytes, std::ostream& err) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    failure(err, quoted(path) + " exists; a key file is never overwritten: name a new file");
    return false;
  }
  {
    std::ofstream create(path, std::ios::binary);
    if (!create) {
      cannotWrite(err, quoted(path));
      return false;
    }
  }
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, error);
  if (!writeOutput(path, bytes, std::cout)) {
    cannotWrite(err, quoted(path));
    return false;
  }
  return true;
}

}  // namespace domainctl

/*
 * Wraps std::filesystem and file streams so that failures come back as results. Paths are UTF-8
 * and reach std::filesystem through u8path, since Windows would read a plain narrow string in its
 * code page. TempFolder creates its folder when constructed and removes it when destroyed,
 * ignoring errors then.
 */
#include "tests/support/files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tools/file_bytes/file_bytes.h"

namespace testsupport {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100 && path_.empty() && !error; ++attempt) {
    std::ostringstream name;
    name << "dsvc-test-" << std::hex << random();
    const fs::path candidate = base / name.str();
    // create_directory returns false without an error when the folder already exists, so the loop
    // tries another name; a real error ends it.
    if (fs::create_directory(candidate, error)) path_ = candidate.u8string();
  }
  if (path_.empty()) failure_ = "cannot make a temporary folder: " + error.message();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(fs::u8path(path_), ignored);
}

bool tryWriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  out << content;
  // The flush pushes buffered bytes out, so that a late write error still counts.
  return static_cast<bool>(out.flush());
}

bool tryReadFile(const std::string& path, std::string* content) {
  return filebytes::readFileBytes(path, *content);
}

bool tryCopyFile(const std::string& from, const std::string& to, std::string* why) {
  std::error_code error;
  const fs::path source = fs::u8path(from), target = fs::u8path(to);
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
  if (error) {
    *why = "cannot copy " + from + " to " + to + ": " + error.message();
    return false;
  }
  // An overwritten file keeps its own permissions unless given these; a
  // system without them (Windows) has nothing to lose.
  fs::permissions(target, fs::status(source, error).permissions(), error);
  return true;
}

bool makeFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(fs::u8path(path), error);
  // create_directories also returns false for a folder that already exists, so the outcome is
  // checked instead.
  return !error && fs::is_directory(fs::u8path(path), error);
}

std::string systemPath(std::string path) {
#ifndef _WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

}  // namespace testsupport

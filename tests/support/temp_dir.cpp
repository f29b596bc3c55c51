#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace testsupport {

TempDir::TempDir() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100 && path_.empty() && !error; ++attempt) {
    std::ostringstream name;
    name << "dsvc-test-" << std::hex << random();
    const std::filesystem::path candidate = base / name.str();
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate.u8string();
  }
  EXPECT_FALSE(path_.empty()) << "cannot make a temporary folder: " << error.message();
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out << content;
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void copyFile(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path source = fs::u8path(from), target = fs::u8path(to);
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
  EXPECT_FALSE(error) << "cannot copy " << from << " to " << to << ": " << error.message();
  // An overwritten file keeps its own permissions; a program must stay runnable.
  fs::permissions(target, fs::status(source, error).permissions(), error);
}

std::string systemPath(std::string path) {
#ifndef _WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

}  // namespace testsupport

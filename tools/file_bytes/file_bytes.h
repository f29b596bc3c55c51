// Reading a whole file as it is, for the tools and the tests: the one
// reader of the programs that are not the library (which reads through
// platform/files/whole_file.h, with its own limits). Any kind of file
// that reads to its end will do, a FIFO or /dev/stdin too.
#pragma once

#include <string>

namespace filebytes {

// Every byte of the file at `path` (UTF-8) into `bytes`. False, leaving
// `bytes` as it was, when it does not open or a read fails.
[[nodiscard]] bool readFileBytes(const std::string& path, std::string& bytes);

}  // namespace filebytes

// Reading configuration files as the library sees them: opened by a UTF-8
// path through its UTF-16 form with sharing that lets other processes read
// and write meanwhile, and translated as the C runtime's text mode reads:
// "\r\n" reads as "\n" and a 0x1A byte ends the content.
//
// Only regular files are read, and only up to kConfigFileLimit bytes: a
// FIFO, a device or a file larger than that (before reading, or grown while
// read) is refused at once, without waiting on it, so that a hostile file
// costs its source and nothing else.
#pragma once

#include <cstddef>
#include <string>

namespace kdms {

// Far above real documents (tens of KB).
constexpr size_t kConfigFileLimit = 16u * 1024u * 1024u;

// True when a regular file opens for reading; nothing is read.
bool configFileOpens(const std::string& path);

// The whole translated content into `content`. False, with `content`
// empty, when the path is empty, the file does not open, is no regular
// file, holds more than kConfigFileLimit bytes, a read fails or memory
// runs out (a half-read text is never handed on).
[[nodiscard]] bool readConfigFile(const std::string& path, std::string& content);

}  // namespace kdms

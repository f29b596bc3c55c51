// Reading configuration files as the library sees them: opened by a UTF-8
// path through its UTF-16 form with full sharing (other processes may read
// and write meanwhile), in text mode, so "\r\n" reads as "\n" and a 0x1A
// byte ends the content.
#pragma once

#include <string>

namespace kdms {

// True when the file opens for reading; nothing is read.
bool configFileOpens(const std::string& path);

// The whole translated content into `content`. False, with `content`
// empty, when the path is empty, the file does not open or a read fails
// (a half-read text is never handed on).
bool readConfigFile(const std::string& path, std::string& content);

}  // namespace kdms

// Reading a whole file as every module of the library reads the files it
// is handed: opened through its UTF-16 path with sharing that lets other
// processes read and write meanwhile, the bytes as they are.
//
// Only regular files are read, and only up to a limit the caller names: a
// FIFO, a device or a file larger than the limit (before reading, or grown
// while read) is refused at once, without waiting on it, so that a hostile
// file costs its reader and nothing else.
#pragma once

#include <cstddef>
#include <string>

#include "platform/handles/scoped_handle.h"
#include "platform/text/wide_string.h"

namespace kdms {

// The file at `path` (Windows form), open for reading when it is a regular
// file; none otherwise.
ScopedHandle openRegularFile(const WString& path);

// Every byte of the file into `bytes`. False, with `bytes` empty, when it
// does not open as a regular file, holds more than `limit` bytes, a read
// fails or memory runs out (a half-read file is never handed on).
[[nodiscard]] bool readWholeFile(const WString& path, size_t limit, std::string& bytes);

}  // namespace kdms

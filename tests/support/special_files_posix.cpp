#include "tests/support/special_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

Fifo::Fifo(const std::string& path, bool heldByAWriter) {
  if (mkfifo(path.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
    return;
  }
  if (heldByAWriter) {
    // Read and write: a FIFO opens so at once, and counts as having a writer.
    writer_.reset(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!writer_) {
      ADD_FAILURE() << "opening " << path << ": " << std::strerror(errno);
      return;
    }
  }
  made_ = true;
}

}  // namespace testsupport

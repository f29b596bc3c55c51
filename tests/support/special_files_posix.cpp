#include "tests/support/special_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    writer_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (writer_ < 0) {
      ADD_FAILURE() << "opening " << path << ": " << std::strerror(errno);
      return;
    }
  }
  made_ = true;
}

Fifo::~Fifo() {
  if (writer_ >= 0) close(writer_);
}

}  // namespace testsupport

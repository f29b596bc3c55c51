// Files that are no regular files, for tests of readers that must refuse
// them (POSIX only): a FIFO, optionally held open for writing.
#pragma once

#include <string>

#include "tests/support/scoped_fd.h"

namespace testsupport {

class Fifo {
 public:
  // Makes a FIFO at `path`; with `heldByAWriter`, this process also holds
  // it open for writing, without ever writing, until destroyed.
  Fifo(const std::string& path, bool heldByAWriter);
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  // False, with a gtest failure, when it could not be made.
  bool made() const { return made_; }

 private:
  bool made_ = false;
  ScopedFd writer_;
};

}  // namespace testsupport

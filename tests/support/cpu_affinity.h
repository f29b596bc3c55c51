// Running a group of processes on one CPU, as on a machine that has only
// one: programs started while a OneCpu scope lives run on the one CPU it
// chose, and so does the thread that made it.
#pragma once

#include <memory>

namespace testsupport {

class OneCpu {
 public:
  // On Linux the calling thread's affinity, which processes it starts
  // inherit; on Windows the process's, which its children inherit.
  OneCpu();
  // Puts the earlier affinity back.
  ~OneCpu();
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

  // False when the system refused it.
  bool pinned() const { return pinned_; }

 private:
  struct Saved;  // the affinity before
  std::unique_ptr<Saved> saved_;
  bool pinned_ = false;
};

// How many CPUs this process may run on (0 when it cannot tell).
int usableCpus();

}  // namespace testsupport

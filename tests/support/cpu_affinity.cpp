/*
 * Narrows the CPU affinity to the lowest-numbered CPU already allowed and puts the saved set back
 * when the scope ends. pinned_ becomes true only when the system accepted the change, and the
 * destructor restores nothing otherwise.
 */
#include "tests/support/cpu_affinity.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace testsupport {

#ifdef _WIN32

struct OneCpu::Saved {
  DWORD_PTR mask = 0;
};

OneCpu::OneCpu() : saved_(new Saved) {
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &saved_->mask, &system) || saved_->mask == 0)
    return;
  // Keeps only the lowest set bit: a mask of binary 1100 gives 0100.
  const DWORD_PTR lowest = saved_->mask & (~saved_->mask + 1);
  pinned_ = SetProcessAffinityMask(GetCurrentProcess(), lowest) != 0;
}

OneCpu::~OneCpu() {
  if (pinned_) SetProcessAffinityMask(GetCurrentProcess(), saved_->mask);
}

int usableCpus() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  int count = 0;
  // Each step clears the lowest set bit: binary 1011, 1010, 1000, 0 counts three CPUs.
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

#else

struct OneCpu::Saved {
  cpu_set_t set;
};

OneCpu::OneCpu() : saved_(new Saved) {
  CPU_ZERO(&saved_->set);
  // Pid 0 means the calling thread, so the scope must end on the thread that began it.
  if (sched_getaffinity(0, sizeof saved_->set, &saved_->set) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &saved_->set)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    break;
  }
}

OneCpu::~OneCpu() {
  if (pinned_) sched_setaffinity(0, sizeof saved_->set, &saved_->set);
}

int usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

#endif

}  // namespace testsupport

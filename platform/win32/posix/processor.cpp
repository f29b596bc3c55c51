/*
 * Answers both processor calls straight from the system's scheduler and keeps no state.
 */
#include "platform/win32/posix/processor.h"

#include <sched.h>

extern "C" {

DWORD WINAPI GetCurrentProcessorNumber() {
  const int cpu = sched_getcpu();
  return cpu < 0 ? 0u : static_cast<DWORD>(cpu);
}

BOOL WINAPI SwitchToThread() {
  sched_yield();
  return TRUE;
}

}  // extern "C"

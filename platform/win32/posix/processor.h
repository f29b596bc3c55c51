// Which processor a thread runs on, and giving the processor up.
#pragma once

#include "platform/win32/posix/types.h"

// A hint to the processor that the thread spins waiting for another.
#if defined(__i386__) || defined(__x86_64__)
#define YieldProcessor() __builtin_ia32_pause()
#elif defined(__aarch64__)
#define YieldProcessor() __asm__ __volatile__("yield")
#else
#define YieldProcessor() ((void)0)
#endif

extern "C" {

// The number of the processor the calling thread runs on at this moment;
// the thread may move at any time after. 0 when the system cannot tell.
// Difference from Windows: processors are numbered across the whole
// machine, not within a processor group of at most 64.
DWORD WINAPI GetCurrentProcessorNumber();

// Lets another ready thread run on this processor first. TRUE when the
// system switched to another thread. Difference from Windows: the system
// does not say whether it switched, so the result is always TRUE.
BOOL WINAPI SwitchToThread();

}  // extern "C"

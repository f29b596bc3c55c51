// The process heap: handing memory the allocator holds free back to the
// system, as a program does after it let go of a large structure.
#pragma once

#include "platform/win32/posix/types.h"

extern "C" {

// The heap that malloc and operator new draw from; needs no closing.
HANDLE WINAPI GetProcessHeap();

// Gives the free memory of `heap` (GetProcessHeap's) that the allocator
// can spare back to the system. Differs from Windows: it returns 1, not
// the size of the largest free block, which the C library does not tell;
// `flags` is ignored. Another handle fails with ERROR_INVALID_HANDLE (0).
SIZE_T WINAPI HeapCompact(HANDLE heap, DWORD flags);

}  // extern "C"

#include "platform/win32/posix/heap.h"

#include <malloc.h>

#include "platform/win32/posix/error.h"

namespace {

// Any address unlike the other kinds' handles will do: it names the one heap.
HANDLE processHeap() {
  static int heap;
  return &heap;
}

}  // namespace

extern "C" {

HANDLE WINAPI GetProcessHeap() { return processHeap(); }

SIZE_T WINAPI HeapCompact(HANDLE heap, DWORD /*flags*/) {
  if (heap != processHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  malloc_trim(0);
  return 1;
}

}  // extern "C"

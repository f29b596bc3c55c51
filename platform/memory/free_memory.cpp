#include "platform/memory/free_memory.h"

#include "platform/win32/win32.h"

namespace kdms {

void returnFreeMemory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace kdms

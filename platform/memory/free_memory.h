// Handing freed memory back to the system.
#pragma once

namespace kdms {

// Gives the memory the process heap holds free back to the system, as
// after a large document was replaced. Costs a walk over the heap: call it
// only then. Thread-safe.
void returnFreeMemory();

}  // namespace kdms

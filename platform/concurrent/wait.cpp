/*
 * Gives waits an out-of-line destructor and defaults that do nothing.
 */
#include "platform/concurrent/wait.h"

namespace kconcurrent {

IWait::~IWait() = default;
void IWait::arm() {}
void IWait::cancel() {}

}  // namespace kconcurrent

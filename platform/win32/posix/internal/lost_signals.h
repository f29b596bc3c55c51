// Signals lost on purpose, as the systems the library really runs on lose
// them, for the tests of what follows a lost signal up. Built into test
// builds only (DSVC_TEST_FAULTS), and on there only in a process started
// with DOMAINSVC_LOSE_SIGNALS set to a non-empty value.
//
// Where the pool's waits sit in one blocking call per group of waits (as
// Wine's do), a signal is lost by a wait that is not really in place when
// the event is set and another listener resets it at once:
// - a wait armed again with a time-out, after a signal was handled, takes
//   effect only a moment later;
// - when a group's call returns for one signal, the group's other waits
//   (other listeners on the same event among them) are out of place until
//   the call is made again: a moment, and now and then long enough to miss
//   a whole signal.
// A wait coming into place looks at the event's state alone: a set that
// was reset again meanwhile is gone for it. Internal to posix/.
#pragma once

#include <chrono>

namespace win32posix {
namespace lostsignals {

// True when signals are lost in this process.
bool enabled();

// How long a wait stays out of place: mostly up to two milliseconds, now
// and then tens of milliseconds. Drawn anew at each call; thread-safe.
std::chrono::nanoseconds outOfPlaceFor();

// Tells that a wait coming into place missed a set: one byte appended to
// the file DOMAINSVC_LOST_SIGNALS_FILE names, where it names one, so that
// a test can tell its processes really lost signals. Thread-safe.
void noteLost();

}  // namespace lostsignals
}  // namespace win32posix

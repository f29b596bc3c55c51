// Thread-pool waits: a callback on a pool thread when an event becomes
// signalled. The pool belongs to the layer: its threads start on first use
// inside each module that links the layer and are never the caller's.
//
// Differences from Windows, for all of this area:
// - Only event handles can be waited on; arming a wait with any other
//   handle leaves it unarmed.
// - Pool threads have a 1 MB stack, as on Windows; four times that in a
//   build with AddressSanitizer or ThreadSanitizer.
// - Pool threads block every asynchronous signal, so the host's signal
//   handlers run on its own threads.
// - At process exit (and when the module is unloaded) the pool stops: no
//   callback starts any more, running ones are waited for (a callback
//   that never returns holds up exit; Windows would end its thread), and
//   the pool's threads end. Calls made afterwards (from static destructors)
//   still work, and no callback runs.
// - A signal wakes the pool at once through futex_waitv (Linux 5.16 or
//   later). Where that call is missing or filtered out, armed waits are
//   looked at every 5 ms instead: they fire that much later.
#pragma once

#include "platform/win32/posix/types.h"

#ifndef VOID
#define VOID void
#endif

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

struct TpWaitObject;
struct TpCallbackInstanceObject;
struct TpCallbackEnvironObject;
typedef TpWaitObject TP_WAIT;
typedef TP_WAIT* PTP_WAIT;
typedef TpCallbackInstanceObject TP_CALLBACK_INSTANCE;
typedef TP_CALLBACK_INSTANCE* PTP_CALLBACK_INSTANCE;
typedef TpCallbackEnvironObject TP_CALLBACK_ENVIRON;
typedef TP_CALLBACK_ENVIRON* PTP_CALLBACK_ENVIRON;
typedef DWORD TP_WAIT_RESULT;

typedef VOID(CALLBACK* PTP_WAIT_CALLBACK)(PTP_CALLBACK_INSTANCE instance, PVOID context,
                                          PTP_WAIT wait, TP_WAIT_RESULT waitResult);

extern "C" {

// A new, unarmed wait; null with ERROR_INVALID_PARAMETER when `callback`
// is null. Only the default environment exists: `environment` is ignored.
// The first call starts the pool.
PTP_WAIT WINAPI CreateThreadpoolWait(PTP_WAIT_CALLBACK callback, PVOID context,
                                     PTP_CALLBACK_ENVIRON environment);

// Arms the wait once: when `handle` is signalled (an auto-reset event's
// signal is consumed) the callback is queued to a pool thread with
// WAIT_OBJECT_0, or with WAIT_TIMEOUT when `timeout` passes first (null: no
// time-out; negative: relative, in 100 ns units; otherwise an absolute
// system time). As on Windows, a SetEvent of a manual-reset event after
// the arming fires the wait even when the event is reset again before the
// pool looks at it. Firing disarms it; arming it again, also from inside its
// callback, waits anew (the new callback may then overlap the running
// one, as on Windows). Arming an armed wait replaces its handle and
// time-out. A null handle disarms; callbacks already queued still run.
// The wait keeps the event alive while armed, so closing the handle then
// does no harm; on Windows that is undefined.
VOID WINAPI SetThreadpoolWait(PTP_WAIT wait, HANDLE handle, PFILETIME timeout);

// Waits until the callbacks of the wait queued or running when it was
// called have returned; with `cancelPending`, queued callbacks that have
// not started are dropped first, otherwise they are waited for too. As on
// Windows, a callback queued meanwhile (the wait armed again and fired) is
// neither dropped nor waited for. Arming is left as it is. Called from
// inside a callback of the same wait it never returns, as on Windows.
VOID WINAPI WaitForThreadpoolWaitCallbacks(PTP_WAIT wait, BOOL cancelPending);

// Disarms the wait and frees it once its queued and running callbacks have
// returned: as on Windows, callbacks queued before still run. It may be
// called from inside a callback of the wait.
VOID WINAPI CloseThreadpoolWait(PTP_WAIT wait);

}  // extern "C"

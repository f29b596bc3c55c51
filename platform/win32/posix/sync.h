// Events and mutexes, named or not, and waiting on them. Named objects are
// shared by every process of the same user that uses the same namespace
// folder, as the objects of one Windows session are.
//
// The namespace folder is the first of: $DOMAINSVC_OBJECT_DIR when set and
// not empty; $XDG_RUNTIME_DIR/domainsvc-objects when XDG_RUNTIME_DIR is
// set and not empty; $HOME/.cache/domainsvc-objects-<host name> (the home
// folder the user database gives when HOME is not absolute), which no
// other user can create first; /tmp/domainsvc-objects-<uid> only for a
// user without a home. It is created with mode 0700; a folder that is a
// symbolic link, is owned by another user or is writable by group or
// others is refused (ERROR_ACCESS_DENIED), so no other user can squat on
// or spoof a name. Each named object is a small file in it; every process
// holding a handle keeps a shared file lock on it, so an object lives while
// any handle to it is open, and a process that crashed holds nothing. The
// last holder removes the file, also when it exits without closing its
// handles; files left by holders that crashed are removed by the next
// process that opens the folder (object_folder.h tells how this stays
// sound when one process opens a name its last holder is removing).
// Creating an object on a full file system fails with ERROR_DISK_FULL.
//
// Differences from Windows, for all of this area:
// - Names are case-sensitive, as on Windows, and events and mutexes share
//   one namespace. The prefixes "Local\" and "Global\" are dropped: there
//   is one namespace per user and folder. A name longer than MAX_PATH, or
//   whose file form (bytes other than letters, digits, "_", "-", "." and
//   "#" are written as %XX) exceeds 200 bytes, fails with
//   ERROR_FILENAME_EXCED_RANGE.
// - Security attributes are accepted and ignored: objects are private to
//   the user; handles are never inherited by child processes.
// - A forked child shares the parent's handles (and their locks) until it
//   execs.
#pragma once

#include "platform/win32/posix/types.h"
// SYNCHRONIZE, which OpenMutexA takes, with the other standard rights.
#include "platform/win32/posix/toolhelp.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define EVENT_MODIFY_STATE 0x0002u
#define MUTEX_MODIFY_STATE 0x0001u
#define EVENT_ALL_ACCESS 0x1F0003u
#define MUTEX_ALL_ACCESS 0x1F0001u

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

extern "C" {

// Creates the event, or opens the existing one of that name with its
// current state (then GetLastError is ERROR_ALREADY_EXISTS and the two
// flags are ignored). A name held by a mutex fails with
// ERROR_INVALID_HANDLE. Null name: an event private to the process. An
// event whose last handle closed, or whose last holder died, is gone: the
// next creator starts it afresh. Null on failure.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                           BOOL initialState, LPCSTR name);

// Opens an existing event. ERROR_FILE_NOT_FOUND when no process holds one
// of that name. Access rights are not checked: every handle may wait,
// set and reset.
HANDLE WINAPI OpenEventA(DWORD access, BOOL inheritHandle, LPCSTR name);

// Signals the event: every waiter of a manual-reset event is released and
// it stays signalled until reset; an auto-reset event releases one waiter
// and resets itself. As on Windows, the waits of a manual-reset event in
// progress at the set (WaitForSingleObject and armed thread-pool waits, in
// any process) are satisfied even when a ResetEvent follows at once,
// before they have run: a set-then-reset releases every one of them.
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);

// Creates the mutex, or opens the existing one of that name
// (ERROR_ALREADY_EXISTS). `initialOwner` makes the calling thread the
// owner only when this call created it. A name held by an event fails with
// ERROR_INVALID_HANDLE.
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);

// Opens an existing mutex; ERROR_FILE_NOT_FOUND when no process holds one
// of that name (also when its holders all died). Access rights are not
// checked.
HANDLE WINAPI OpenMutexA(DWORD access, BOOL inheritHandle, LPCSTR name);

// Fails with ERROR_NOT_OWNER unless the calling thread owns the mutex.
BOOL WINAPI ReleaseMutex(HANDLE mutex);

// Waits until the event is signalled (consuming the signal of an
// auto-reset event) or the mutex is acquired, at most `milliseconds`
// (INFINITE: no limit). WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED (a
// mutex whose owning thread ended without releasing it; the caller now
// owns it) or WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that is
// neither. A signal from another process wakes the waiter at once; there
// is no polling.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// The kernel's id of the thread; unique among the live threads of the
// system, as on Windows.
DWORD WINAPI GetCurrentThreadId();

}  // extern "C"

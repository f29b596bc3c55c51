// Processes: snapshots of the running processes, their sessions, and
// handles of processes by id. Processes are those of /proc; a session is
// the POSIX session (getsid), so processes started from one login share
// it as the processes of one Windows logon session do.
#pragma once

#include "platform/win32/posix/types.h"

typedef uintptr_t ULONG_PTR;


#define TH32CS_SNAPPROCESS 0x00000002u

#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define SYNCHRONIZE 0x00100000u
#define STILL_ACTIVE 259u

typedef struct tagPROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W;
typedef PROCESSENTRY32W* LPPROCESSENTRY32W;

extern "C" {

DWORD WINAPI GetCurrentProcessId();

// The pseudo-handle of the calling process, (HANDLE)-1 as on Windows;
// needs no closing.
HANDLE WINAPI GetCurrentProcess();

// Only the process list (TH32CS_SNAPPROCESS) is offered, taken from /proc
// when the snapshot is made; `processId` is ignored for it, as on Windows.
// Any other flag alone fails with ERROR_INVALID_PARAMETER. Returns
// INVALID_HANDLE_VALUE on failure; CloseHandle releases the snapshot.
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD processId);

// Entries carry th32ProcessID, th32ParentProcessID, cntThreads and
// szExeFile; the other members are 0. szExeFile is the file name of the
// process's executable (/proc/PID/exe) when the caller may read it, else
// the process's command name (/proc/PID/comm, at most 15 bytes, which is
// all Linux keeps). A name longer than MAX_PATH - 1 units is cut.
// entry->dwSize below sizeof(PROCESSENTRY32W) fails with
// ERROR_INSUFFICIENT_BUFFER; past the last entry, ERROR_NO_MORE_FILES.
BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);

// The POSIX session id of the process. An unknown process (and the id 0,
// which names no process here) fails with ERROR_INVALID_PARAMETER.
BOOL WINAPI ProcessIdToSessionId(DWORD processId, DWORD* sessionId);

// A handle that stays bound to the process it was opened on, even when its
// id is later reused. Rights other than the query rights and SYNCHRONIZE
// are granted but do nothing. The caller may open its own user's
// processes; root may open all (as an administrator may on Windows);
// otherwise ERROR_ACCESS_DENIED. An unknown id fails with
// ERROR_INVALID_PARAMETER. `inheritHandle` is ignored: handles of the
// layer never cross exec.
HANDLE WINAPI OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);

// STILL_ACTIVE while the process of `process` (from OpenProcess) runs.
// Differs from Windows: the exit code of an ended process is known only
// while it waits to be reaped (its exit status, or 128 + the number of the
// signal that ended it); once it has been reaped, 0.
// ERROR_INVALID_HANDLE for a handle that is no process's.
BOOL WINAPI GetExitCodeProcess(HANDLE process, DWORD* exitCode);

}  // extern "C"

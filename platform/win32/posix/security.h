// Tokens and impersonation. A token stands for a user (a uid): the
// process's token is its effective user; a thread has a token of its own
// only while it impersonates. Impersonating sets a per-thread user that the
// layer's lookups of the user's folders and hive follow; the process's
// credentials never change (no setuid), so files keep answering to the
// process's real ids.
//
// A user's SID is "S-1-22-1-<uid>", the form Samba and Windows' NFS client
// give Unix users.
#pragma once

#include "platform/win32/posix/types.h"

typedef HANDLE* PHANDLE;
typedef DWORD* PDWORD;
typedef void* PSID;


// Access rights of a token.
#define TOKEN_ASSIGN_PRIMARY 0x0001u
#define TOKEN_DUPLICATE 0x0002u
#define TOKEN_IMPERSONATE 0x0004u
#define TOKEN_QUERY 0x0008u
#define TOKEN_QUERY_SOURCE 0x0010u
#define STANDARD_RIGHTS_READ 0x00020000u
#define TOKEN_READ (STANDARD_RIGHTS_READ | TOKEN_QUERY)

typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY;

#define ANYSIZE_ARRAY 1
#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15

typedef struct _SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[ANYSIZE_ARRAY];
} SID;

typedef struct _SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
} SID_AND_ATTRIBUTES;

typedef struct _TOKEN_USER {
  SID_AND_ATTRIBUTES User;
} TOKEN_USER;

// Only TokenUser is answered.
typedef enum _TOKEN_INFORMATION_CLASS { TokenUser = 1 } TOKEN_INFORMATION_CLASS;

extern "C" {

// The pseudo-handle of the calling thread, (HANDLE)-2 as on Windows;
// needs no closing.
HANDLE WINAPI GetCurrentThread();

// `process` is GetCurrentProcess() (the process's effective user) or a
// handle from OpenProcess opened with PROCESS_QUERY_INFORMATION or
// PROCESS_QUERY_LIMITED_INFORMATION (that process's effective user, read
// when the token is opened). ERROR_INVALID_HANDLE for anything else,
// ERROR_ACCESS_DENIED when the process handle lacks the query right. Unlike
// Windows, which keeps an ended process's token while a handle is open,
// a process that has ended and been reaped gives ERROR_ACCESS_DENIED.
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);

// `thread` must be GetCurrentThread(): the layer offers no handle of
// another thread (ERROR_INVALID_HANDLE). Fails with ERROR_NO_TOKEN unless
// the thread impersonates. `openAsSelf` changes nothing: there is no
// access check against the thread's own user to avoid.
BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);

// Only TokenUser (needs TOKEN_QUERY, else ERROR_ACCESS_DENIED): a
// TOKEN_USER followed by the SID it points to. With too small a buffer,
// ERROR_INSUFFICIENT_BUFFER and the size needed in *returnLength; a null
// returnLength fails with ERROR_INVALID_PARAMETER (Windows faults). Other
// classes fail with ERROR_INVALID_PARAMETER.
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                                LPVOID information, DWORD length, PDWORD returnLength);

BOOL WINAPI IsValidSid(PSID sid);
// FALSE when either SID is not valid.
BOOL WINAPI EqualSid(PSID first, PSID second);
DWORD WINAPI GetLengthSid(PSID sid);

// The calling thread acts as the token's user until RevertToSelf. A
// token from OpenProcessToken needs TOKEN_QUERY | TOKEN_DUPLICATE, one from
// OpenThreadToken TOKEN_QUERY | TOKEN_IMPERSONATE (else
// ERROR_ACCESS_DENIED). Unlike Windows no privilege is asked for: the
// per-thread user only chooses whose folders and hive the layer looks at,
// and the files themselves still judge the process by its real ids. The
// per-thread user is kept by each module that links the layer, so a
// thread impersonating in one module is not seen impersonating by
// another.
BOOL WINAPI ImpersonateLoggedOnUser(HANDLE token);

// Ends the calling thread's impersonation; TRUE also when there was none.
BOOL WINAPI RevertToSelf();

}  // extern "C"

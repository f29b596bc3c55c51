// The registry: keys holding named, typed values, in hives that other
// processes write. Each hive is one SQLite database file:
//
//   the machine hive (HKEY_LOCAL_MACHINE)  <dir>/machine.db
//   the hive of the user with uid N        <dir>/user-N.db
//
// where <dir> is $DOMAINSVC_REGISTRY_DIR when set and not empty. Without
// it, the machine hive is /var/lib/domainsvc/registry/machine.db and a
// user's hive is domainsvc/registry/user-N.db below that user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config, for the process's
// own user; ~/.config below the home folder of any other user).
//
// Key paths and value names compare without regard to ASCII letter case
// (Windows also folds other letters); keys and values keep the spelling
// they were created with. The separator of key paths is "\" only: "/" is
// an ordinary character of a key name, as on Windows.
//
// Data is kept as Windows keeps it: the bytes the writer gave, so a REG_SZ
// written with its terminator reads back with it, a REG_DWORD is four
// bytes, and sizes are those Windows reports.
//
// Readers read a hive without a lock and never wait: a hive that is
// missing or damaged (not a database, or not one of ours) reads as a key
// that does not exist (ERROR_FILE_NOT_FOUND). Writers take turns, one at a
// time of any account, and each write puts a whole new hive file in the
// old one's place, so a reader sees the hive from before a write or from
// after it, whenever the writer stops, and every call reads the hive
// afresh, so a value written by another process is seen by the next call.
// No file beside a hive (a journal, a write-ahead log) is ever read.
//
// Trust: a hive is refused when its file is a symbolic link or no plain
// file, is owned by anyone but root, the process's user or (for a user's
// hive) that user, or may be written by group or others; and when its
// folder is a link, has an owner of those others, or lets group or others
// replace files in it (a shared folder with the sticky bit is fine: others
// may add files there but not replace ours). With the registry folder in
// a shared place, no one else can then plant a hive and choose its values.
// A refused hive reads as missing (ERROR_FILE_NOT_FOUND) and writes to it
// fail with ERROR_ACCESS_DENIED. So is anything but a plain file in a
// hive's place (a FIFO, a folder), at once and without waiting.
//
// Write failures: every call that writes (RegCreateKeyExW, RegSetValueExW,
// RegDeleteValueW, RegDeleteKeyW, RegDeleteKeyExW) is one transaction; a
// failure leaves the hive as it was, and answers
//
//   ERROR_ACCESS_DENIED      the hive may not be written (permissions, a
//                            refused hive, a read-only database)
//   ERROR_BUSY               another writer holds the hive for longer than
//                            about 5 s (or SQLite's SQLITE_BUSY, SQLITE_LOCKED)
//   ERROR_DISK_FULL          no room for the change (SQLITE_FULL, ENOSPC)
//   ERROR_NOT_ENOUGH_MEMORY  SQLite ran out of memory (SQLITE_NOMEM)
//   ERROR_BADDB              a damaged file, or a database not ours
//   ERROR_CANTWRITE          any other failure of a step or the commit
//
// Views: the key "Software" of the machine hive has a 64-bit and a 32-bit
// view. The 32-bit view is the subkey "Software\Wow6432Node", as Windows
// stores it. KEY_WOW64_64KEY selects the 64-bit view, KEY_WOW64_32KEY the
// 32-bit one, and without either the layer acts as the 32-bit process the
// library is on Windows: its default view is the 32-bit one. Every key
// below "Software" is redirected (Windows shares a few, such as parts of
// "Classes"). The user hives have one view only, as HKCU\Software has on
// Windows.
//
// Handles: a key handle is an object of the layer's handle model, released
// by RegCloseKey (CloseHandle would release it too, which Windows does not
// promise). A handle names its key by path: calls through it look the key
// up again, so a key deleted and created anew behind an open handle is the
// new key (Windows answers ERROR_KEY_DELETED). Windows' limits on name
// lengths (255 units per key name, 16383 per value name) are not enforced.
#pragma once

#include "platform/win32/posix/types.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
// Defined by the areas that use them; the registry only passes them on.
struct _SECURITY_ATTRIBUTES;
struct _FILETIME;

// The predefined root keys. HKEY_CURRENT_USER is the hive of the process's
// user (the effective uid), whatever a thread impersonates. Windows maps it
// once per process at its first use, so there it would stay the hive of a
// user impersonated at that moment. RegOpenCurrentUser gives the hive of
// the user a thread impersonates.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u))))

// Access rights. Only KEY_QUERY_VALUE, KEY_SET_VALUE, KEY_CREATE_SUB_KEY and
// KEY_ENUMERATE_SUB_KEYS are checked by the calls that need them; the file
// permissions of the hive decide who may read or write it at all.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_ALL_ACCESS 0x000F003Fu

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

// Options and dispositions of RegCreateKeyExW.
#define REG_OPTION_NON_VOLATILE 0x0000u
#define REG_CREATED_NEW_KEY 0x0001u
#define REG_OPENED_EXISTING_KEY 0x0002u

extern "C" {

// Opens `subKey` (null or empty: `key` itself) below `key` and stores a new
// handle in *result (null on failure). `options` must be 0. A view flag
// selects the view of the machine hive's "Software" (see above); passing
// both view flags fails with ERROR_INVALID_PARAMETER. Fails with
// ERROR_FILE_NOT_FOUND when the key does not exist or its hive cannot be
// read, ERROR_INVALID_HANDLE for a bad `key`, ERROR_BAD_PATHNAME for a
// path that starts with "\". Runs of "\" separate like one, and trailing
// ones are ignored.
LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired,
                             PHKEY result);

// Reads the value `valueName` (null or empty: the key's default value).
// With `data` null, reports the type and the size in bytes. With a buffer
// too small, fails with ERROR_MORE_DATA and sets *dataSize to the size
// needed; the buffer's content is then unspecified. The data is returned
// exactly as stored: a REG_SZ written without a terminator reads without
// one. ERROR_FILE_NOT_FOUND when the value does not exist, ERROR_ACCESS_DENIED
// when the handle lacks KEY_QUERY_VALUE, ERROR_INVALID_PARAMETER when
// `reserved` is not null or `data` is given without `dataSize`.
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataSize);

// Releases a handle. Closing a predefined key succeeds and does nothing.
LSTATUS WINAPI RegCloseKey(HKEY key);

// Opens the root of the hive of the user the calling thread acts as: the
// user it impersonates, else the process's user. This is how a process of
// another account reads the signed-in user's values. Fails only for a bad
// `result`: whether the hive can be read shows at the first read.
LSTATUS WINAPI RegOpenCurrentUser(REGSAM samDesired, PHKEY result);

// Opens `subKey` below `key` (null or empty: `key` itself), creating it and
// every missing key on its path. Creating a key needs KEY_CREATE_SUB_KEY
// on `key`. `reserved` must be 0, `options` REG_OPTION_NON_VOLATILE (volatile
// keys are not offered), `className` is ignored, `security` must be null
// (the hive file's permissions stand for a key's security). Sets
// *disposition, when given, to REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY. ERROR_ACCESS_DENIED when the hive cannot be
// written (a folder or file the caller may not write).
LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                               DWORD options, REGSAM samDesired,
                               _SECURITY_ATTRIBUTES* security, PHKEY result,
                               LPDWORD disposition);

// Stores `dataSize` bytes of `data` as the value `valueName` (null or empty:
// the default value) of type `type`, replacing any value of that name in
// whatever letter case; the value keeps its place among the key's values.
// The bytes are stored as given and not checked against the type; null
// data with a size fails with ERROR_NOACCESS.
// ERROR_ACCESS_DENIED without KEY_SET_VALUE or when the hive cannot be
// written; ERROR_KEY_DELETED when the key no longer exists.
LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataSize);

// Removes a value. ERROR_FILE_NOT_FOUND when there is none of that name.
LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Removes the key `subKey` below `key` with its values, in the default view
// (RegDeleteKeyExW: in the view `samDesired` selects). A key that still has
// subkeys is not removed: ERROR_ACCESS_DENIED, as on Windows. A root key
// cannot be removed (ERROR_ACCESS_DENIED either).
LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM samDesired, DWORD reserved);

// The value at `index`, in the order the values were first set (Windows
// promises no order). On input *valueNameSize is the name buffer's size in
// units with room for the terminator; on success, the name's length
// without it. A name that does not fit, or data that does not fit the data
// buffer, fails with ERROR_MORE_DATA (*dataSize then holds the size
// needed). ERROR_NO_MORE_ITEMS past the last value. Needs KEY_QUERY_VALUE.
LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize,
                             LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);

// The subkey at `index`, subkeys sorted by their names in upper case (ASCII
// letters only), as Windows sorts them. *nameSize as for RegEnumValueW.
// Keys have no class: *classSize, when given, is set to 0 and className to
// the empty text; lastWriteTime, when given, is left as it is.
// ERROR_NO_MORE_ITEMS past the last subkey. Needs KEY_ENUMERATE_SUB_KEYS.
LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize,
                             LPDWORD reserved, LPWSTR className, LPDWORD classSize,
                             _FILETIME* lastWriteTime);

// The layer's own, with no Windows counterpart (platform/registry's
// RegistryPass calls them, on POSIX only): between the beginning of a pass
// and its end, on the calling thread, each hive is checked and read once,
// at the first read of it in the pass, and every later read of the pass
// answers from what that read found, as one read transaction would. A
// write by another process during the pass is seen after its end; a write
// of the thread's own at once. Passes nest; every begin needs its end.
void WINAPI RegistryPassBegin(void);
void WINAPI RegistryPassEnd(void);

}  // extern "C"

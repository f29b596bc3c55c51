// File versions and the package of the process.
//
// The file version of an executable or shared object is an ELF note, the
// counterpart of a Windows version resource: owner "Version", type 1, in a
// note section (SHT_NOTE), whose descriptor is the VS_FIXEDFILEINFO below.
// The build writes it with dsvc_file_version() (platform/win32/
// CMakeLists.txt). The version functions are exported by the layer's
// "version.dll" in the system folder (GetSystemDirectoryW);
// GetCurrentPackageFamilyName by its "kernel32.dll" there.
#pragma once

#include "platform/win32/posix/types.h"

typedef UINT* PUINT;
typedef uint32_t UINT32;
typedef WCHAR* PWSTR;
typedef const void* LPCVOID;


#ifndef LOWORD
#define LOWORD(value) (static_cast<WORD>(static_cast<DWORD>(value) & 0xffffu))
#define HIWORD(value) (static_cast<WORD>((static_cast<DWORD>(value) >> 16) & 0xffffu))
#endif

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

extern "C" {

// The size of the file's version block; 0 with ERROR_FILE_NOT_FOUND when
// the file cannot be opened, ERROR_BAD_FORMAT when it is not an ELF file
// of this machine's byte order, ERROR_RESOURCE_TYPE_NOT_FOUND when it has
// no version note. *handle, when given, is set to 0.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);

// Fills `data` with the version block, laid out as Windows lays out
// VS_VERSIONINFO (header, key "VS_VERSION_INFO", fixed information) but
// without string tables. `handle` is ignored. Unlike Windows, too small a
// buffer fails with ERROR_INSUFFICIENT_BUFFER instead of being cut.
BOOL WINAPI GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID data);

// Only the root "\" (the VS_FIXEDFILEINFO) is known; other sub-blocks
// fail with ERROR_RESOURCE_TYPE_NOT_FOUND, as do blocks not made by
// GetFileVersionInfoW.
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length);

// A process inside a Flatpak or Snap sandbox counts as packaged. Its
// family name is "<application id>_flatpak" (the name in /.flatpak-info,
// else $FLATPAK_ID) or "<snap name>_snap" ($SNAP_INSTANCE_NAME, else
// $SNAP_NAME). Otherwise APPMODEL_ERROR_NO_PACKAGE. With a null name or too
// small a *length, ERROR_INSUFFICIENT_BUFFER and the units needed (with
// NUL) in *length; a null length gives ERROR_INVALID_PARAMETER.
LONG WINAPI GetCurrentPackageFamilyName(UINT32* length, PWSTR name);

}  // extern "C"

// The auxiliary libraries this library calls by name: "version.dll" of the
// system folder and "pkghost.dll" of the suite's program folder. Each is
// loaded at first use and never released; a failed load is tried again at
// the next use. Safe from any thread.
#pragma once

#include "platform/paths/pkghost_abi.h"
#include "platform/text/wide_string.h"

namespace kdms {

// The system folder: GetSystemWow64DirectoryW, or GetSystemDirectoryW
// where the former is not implemented; empty when neither answers.
WString systemFolder();

// The file version functions of version.dll, null where missing. A
// missing export is looked up again at the next call.
struct VersionFunctions {
  DWORD(WINAPI* infoSize)(LPCWSTR path, LPDWORD handle) = nullptr;
  BOOL(WINAPI* info)(LPCWSTR path, DWORD handle, DWORD size, LPVOID data) = nullptr;
  BOOL(WINAPI* query)(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length) = nullptr;
};
VersionFunctions versionFunctions();

// The "appDataPath" export of pkghost.dll, null when the library cannot be
// loaded or lacks it; once the library is loaded, the answer is kept.
AppDataPathExport pkghostAppDataPath();

// The export `name` of `module` as the function type `Export`.
template <typename Export>
Export findExport(HMODULE module, const char* name) {
  // Through void(*)() so that the cast between function types stays quiet.
  return reinterpret_cast<Export>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace kdms

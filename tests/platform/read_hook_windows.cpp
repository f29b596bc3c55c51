// ReadFile, replaced in the test program's own import table: the library's
// layers are linked into the program, so their calls go through it.
#include <windows.h>

#include <cstring>

#include "platform/text/text_convert.h"
#include "tests/platform/read_hook.h"

namespace platformtest {
namespace {

using ReadFileCall = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);

ScopedReadHook* g_hook = nullptr;
ReadFileCall g_realReadFile = nullptr;
BY_HANDLE_FILE_INFORMATION g_target{};

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool isTarget(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION facts{};
  return GetFileInformationByHandle(file, &facts) && sameFile(facts, g_target);
}

BOOL WINAPI hookedReadFile(HANDLE file, LPVOID out, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  if (g_hook == nullptr || overlapped != nullptr || !isTarget(file))
    return g_realReadFile(file, out, size, read, overlapped);
  g_hook->beforeRead();
  const BOOL ok = g_realReadFile(file, out, size, read, overlapped);
  if (ok && read != nullptr) g_hook->afterRead(*read);
  return ok;
}

// The slot of the program's import table through which it calls `name`.
void** importSlot(const char* name) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       module->Name != 0; ++module) {
    const DWORD namesAt = module->OriginalFirstThunk != 0 ? module->OriginalFirstThunk : module->FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

bool writeSlot(void** slot, void* value) {
  DWORD was = 0;
  if (!VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &was)) return false;
  *slot = value;
  VirtualProtect(slot, sizeof(*slot), was, &was);
  return true;
}

}  // namespace

bool ScopedReadHook::install(const std::string& path) {
  if (g_hook != nullptr) return false;
  const WString wide = kdms::utf8ToWide(path);
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL known = GetFileInformationByHandle(file, &g_target);
  CloseHandle(file);
  void** slot = importSlot("ReadFile");
  if (!known || slot == nullptr) return false;
  g_realReadFile = reinterpret_cast<ReadFileCall>(*slot);
  g_hook = this;
  if (writeSlot(slot, reinterpret_cast<void*>(&hookedReadFile))) return true;
  g_hook = nullptr;
  return false;
}

void ScopedReadHook::remove() {
  if (void** slot = importSlot("ReadFile")) writeSlot(slot, reinterpret_cast<void*>(g_realReadFile));
  g_hook = nullptr;
}

}  // namespace platformtest

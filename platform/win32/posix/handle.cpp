/*
 * Maps a handle, which is its object's address, back to the object and destroys it on closing.
 */
#include "platform/win32/posix/internal/kernel_object.h"

#include "platform/win32/posix/error.h"

namespace win32posix {

KernelObject::~KernelObject() { mark_ = 0; }

KernelObject* KernelObject::from(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* object = static_cast<KernelObject*>(handle);
  return object->mark_ == kLiveMark ? object : nullptr;
}

}  // namespace win32posix

extern "C" {

BOOL WINAPI CloseHandle(HANDLE handle) {
  // Must precede from(), which gives null for this value too and would make the close fail.
  if (handle == INVALID_HANDLE_VALUE) return TRUE;
  win32posix::KernelObject* object = win32posix::KernelObject::from(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The virtual destructor releases what the derived kind holds.
  delete object;
  return TRUE;
}

}  // extern "C"

// The object behind every kernel HANDLE of the layer. Internal to posix/.
#pragma once

#include <cstdint>

#include "platform/win32/posix/handle.h"

namespace win32posix {

// Each kind of handle derives from this and releases what it holds in its
// destructor. The object is created and destroyed with the layer's own
// new and delete; the virtual destructor runs the creating module's code,
// so a handle made in one module that links the layer may be closed from
// another.
class KernelObject {
 public:
  KernelObject() = default;
  virtual ~KernelObject();
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  // The object behind `handle`, or null when it is not one of ours.
  static KernelObject* from(HANDLE handle);
  HANDLE handle() { return static_cast<HANDLE>(this); }

 private:
  static constexpr uint32_t kLiveMark = 0x4b4f424au;  // "KOBJ"
  uint32_t mark_ = kLiveMark;
};

// The object behind `handle` as the kind `Kind`, or null.
template <typename Kind>
Kind* handleAs(HANDLE handle) {
  return dynamic_cast<Kind*>(KernelObject::from(handle));
}

}  // namespace win32posix

// One move-only owner for every kind of resource above the seam. The
// traits say what "none" is and how a held value is closed:
//
//   struct Traits {
//     using Handle = ...;                  // what is held, cheap to copy
//     static Handle invalid();             // the value meaning "none"
//     static bool isValid(Handle value);   // false for every "none" form
//     static void close(Handle value);     // only ever called on a valid one
//   };
//
// A value the traits call invalid is never held: it is stored as invalid()
// and never closed. Each held value is closed exactly once, by reset(),
// assignment or destruction, unless release() hands it over first.
#pragma once

#include <utility>

namespace kdms {

template <typename Traits>
class ScopedGeneric {
 public:
  using Handle = typename Traits::Handle;

  ScopedGeneric() = default;
  // Takes ownership of `value`; an invalid value means "none".
  explicit ScopedGeneric(Handle value) : value_(normalized(value)) {}
  ~ScopedGeneric() { reset(); }

  // Moving hands the value over and leaves the source holding nothing.
  ScopedGeneric(ScopedGeneric&& other) noexcept : value_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;

  bool isValid() const { return Traits::isValid(value_); }
  explicit operator bool() const { return isValid(); }
  // Borrowed: valid while this owner holds it.
  Handle get() const { return value_; }

  // Closes what is held, if anything, and takes `value` instead. Taking the
  // value already held keeps it open.
  void reset(Handle value = Traits::invalid()) {
    Handle old = std::exchange(value_, normalized(value));
    if (Traits::isValid(old) && !(old == value_)) Traits::close(old);
  }
  // Gives up ownership without closing; the caller now closes the value.
  [[nodiscard]] Handle release() { return std::exchange(value_, Traits::invalid()); }

 private:
  static Handle normalized(Handle value) {
    return Traits::isValid(value) ? value : Traits::invalid();
  }

  Handle value_ = Traits::invalid();
};

}  // namespace kdms

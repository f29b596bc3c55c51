// Test code run inside the library's reads of one file, as a writer racing
// the reader would act: between the size check and the first read, or as a
// read comes to the file's end. Every read the library makes passes the
// hook (the POSIX layer's read, or ReadFile on Windows); it acts only on
// the file it was made for. One hook at a time.
#pragma once

#include <functional>
#include <string>

namespace platformtest {

class ScopedReadHook {
 public:
  using Change = std::function<void()>;

  // `path` in the system's form. Each change runs once at most: the first
  // before the file's first read, the second when a read of it returns no
  // more bytes. ok() is false when the hook could not be put in place.
  ScopedReadHook(const std::string& path, Change beforeFirstRead, Change atTheEnd);
  ~ScopedReadHook();
  ScopedReadHook(const ScopedReadHook&) = delete;
  ScopedReadHook& operator=(const ScopedReadHook&) = delete;

  bool ok() const { return installed_; }
  // Whether each change has run: a read that never came there is a test
  // that proved nothing.
  bool ranBeforeFirstRead() const { return !beforeFirstRead_; }
  bool ranAtTheEnd() const { return !atTheEnd_; }

  // Called by the system's hook around each read of the target file.
  void beforeRead();
  void afterRead(size_t got);

 private:
  // Per system: put the hook in the library's reads, and take it out.
  bool install(const std::string& path);
  void remove();

  Change beforeFirstRead_;
  Change atTheEnd_;
  bool installed_ = false;
};

}  // namespace platformtest

#include "tests/platform/read_hook.h"

#include <utility>

namespace platformtest {
namespace {

void runOnce(ScopedReadHook::Change& change) {
  if (!change) return;
  ScopedReadHook::Change now;
  now.swap(change);
  now();
}

}  // namespace

ScopedReadHook::ScopedReadHook(const std::string& path, Change beforeFirstRead, Change atTheEnd)
    : beforeFirstRead_(std::move(beforeFirstRead)), atTheEnd_(std::move(atTheEnd)) {
  installed_ = install(path);
}

ScopedReadHook::~ScopedReadHook() {
  if (installed_) remove();
}

void ScopedReadHook::beforeRead() { runOnce(beforeFirstRead_); }

void ScopedReadHook::afterRead(size_t got) {
  if (got == 0) runOnce(atTheEnd_);
}

}  // namespace platformtest

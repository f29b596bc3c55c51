#include "platform/paths/install_paths.h"

namespace kdms {
namespace {

WString executablePath() {
  WCHAR buffer[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, buffer, MAX_PATH) == 0) return WString();
  return WString(buffer);
}

WString folderOf(const WString& path) {
  const size_t slash = path.rfind(WIDE('\\'));
  return slash == WString::npos ? path : path.substr(0, slash);
}

WString rootBesideExecutable() {
  const WString executable = executablePath();
  if (executable.empty()) return WString();
  const WString folder = folderOf(executable);
  const WString marker = folder + WIDE("\\brq.dll");
  return PathFileExistsW(marker.c_str()) ? folder : WString();
}

}  // namespace

WString findInstallRoot() {
  WString root = rootBesideExecutable();
  if (!root.empty()) return root;
  return WString();
}

}  // namespace kdms

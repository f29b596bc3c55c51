#include "platform/win32/posix/internal/own_folders.h"

#include <cstdlib>

namespace win32posix {

bool defaultFoldersRefused() {
#if defined(DSVC_TEST_FAULTS)
  const char* value = std::getenv("DOMAINSVC_TEST_OWN_FOLDERS");
  return value != nullptr && *value != '\0';
#else
  return false;
#endif
}

}  // namespace win32posix

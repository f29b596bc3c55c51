// Test builds only (DSVC_TEST_FAULTS): with DOMAINSVC_TEST_OWN_FOLDERS set
// to a non-empty value, as the test kit sets it in every test process, the
// objects folder and the registry have no default. A process that names
// none (DOMAINSVC_OBJECT_DIR, DOMAINSVC_REGISTRY_DIR unset or empty) gets
// none, and its calls fail, rather than reaching the user's own folders,
// where other test processes of the same run would hear it. Internal to
// posix/.
#pragma once

namespace win32posix {

// True when the defaults are refused now; the variable is read each time.
bool defaultFoldersRefused();

}  // namespace win32posix

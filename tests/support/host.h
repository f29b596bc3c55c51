// What differs between the systems the tests run on, kept in one place.
#pragma once

#include <string>

namespace testsupport {

// A program's file name as the system names programs ("x" or "x.exe").
std::string exe(const std::string& base);

// The running test program's path, and its folder, in the system's own form.
std::string programPath();
std::string programFolder();

// Sets (or, with null, removes) a variable of this process's environment,
// which children inherit.
void setEnvironment(const std::string& name, const char* value);

// True when the tests run under Wine and `gap` names a place where Wine is
// known to differ from Windows; the gap is then printed, so that a row or
// test passed over is never passed over silently. Every gap is listed in
// docs/windows.md with the test that shows it.
bool knownWineGap(const char* gap);

}  // namespace testsupport

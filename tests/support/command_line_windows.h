// Starting programs on Windows: texts and command lines as CreateProcessW
// takes them. Windows builds only.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// UTF-8 to UTF-16; invalid input is replaced.
std::wstring wideText(const std::string& utf8);

// The arguments joined into one command line, each quoted so that the C
// runtime of the started program splits them back as they were.
std::wstring commandLine(const std::vector<std::string>& argv);

}  // namespace testsupport

// Paths between the library's form and the one people and shells use.
// The library keeps every path in Windows form; domainctl prints paths in
// the form of the system it runs on, so that a shell can use them.
#pragma once

#include <filesystem>
#include <string>

namespace domainctl {

// `path` (the library's form, UTF-8) as this system writes it: on Windows
// unchanged, elsewhere with every "\" turned into "/".
std::string shownPath(std::string path);

// The same as this system's file functions take it.
std::filesystem::path systemPath(const std::string& path);

}  // namespace domainctl

// What the build's source generators share: checking the names they give
// generated variables, and writing their output whole or not at all.
#pragma once

#include <string>

namespace generated {

// A C++ identifier: a letter or "_", then letters, digits or "_".
bool isIdentifier(const std::string& name);

// Writes beside the target and renames, so a failed run never leaves a
// half-written source that a later build would take as up to date. False,
// with the reason in `error`, on failure.
bool writeWholeFile(const std::string& path, const std::string& content, std::string* error);

}  // namespace generated

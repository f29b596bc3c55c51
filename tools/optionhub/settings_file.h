// Where the configuration center keeps its settings: "optionhub.json" in
// the folder of the library itself.
#pragma once

#include <string>

namespace optionhub {

// The file's whole content; empty when it cannot be found or read.
std::string readSettingsFile();

}  // namespace optionhub

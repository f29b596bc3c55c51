// What explain says about the setup before it lists the chain, one line
// each, saying what is wrong and what to do: the program folder and its
// files (brq.dll, optionhub.dll, optionhub.json), each setting the library
// reads that is there but rejected, the cipher key, and each source left
// out of the chain with the setting that would bring it in.
#pragma once

#include <string>
#include <vector>

#include "service/domain_configs_view.h"

namespace domainctl {

// A source by the name the commands' options use ("online",
// "account-custom", ...).
const char* sourceName(kdms::SourceKind kind);

struct SetupReport {
  std::string programFolder;  // the library's form; empty when none is known
  std::vector<std::string> problems;
  std::vector<std::string> leftOut;  // "NAME: why; what brings it in"
};

// Looks at this process's setup, which built `chain`.
SetupReport checkSetup(const kdms::ChainReport& chain);

}  // namespace domainctl

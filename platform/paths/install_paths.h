// Where the suite's program folder lies.
#pragma once

#include "platform/text/wide_string.h"

namespace kdms {

// The suite's program folder, without a trailing "\"; empty when not found.
// The host executable's own folder counts when "brq.dll" lies beside it.
WString findInstallRoot();

}  // namespace kdms

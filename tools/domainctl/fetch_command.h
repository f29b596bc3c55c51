// domainctl fetch: the writer that downloads what the library reads. For a
// source, asks its service over HTTPS (see https_get.h) and publishes the
// first answer the library would adopt as the source's cache file, as
// publish does (cache_publish.h); with --every, keeps doing so for one
// user's session. Where the program is built without an HTTPS client (the
// Windows build), it says so and exits 2.
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

extern const char kFetchUsage[];

// Once: 0 published or unchanged, 1 nothing published (the reason on
// `err`), 2 a wrong call. --every: 0 when stopped by SIGTERM or SIGINT.
int fetchCommand(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace domainctl

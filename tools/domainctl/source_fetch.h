// One source's document, fetched once: the service's URLs asked in the
// library's order until one answers with a document the library would
// adopt, which is then published as the source's cache file. What an
// answer said of its document (ETag, Last-Modified) is kept under
// "CfgFetch" below the manager's registry key, beside the digest, so that
// the next fetch asks whether it changed; an unchanged document publishes
// nothing and signals no one.
#pragma once

#include <string>

#include "tools/domainctl/cache_publish.h"
#include "tools/domainctl/https_get.h"

namespace domainctl {

struct FetchOutcome {
  enum class Kind { kPublished, kUnchanged, kFailed, kStopped };
  Kind kind = Kind::kFailed;
  std::string url;     // the URL that answered (published, unchanged)
  std::string reason;  // kFailed: one line, naming each URL tried
};

// Fetches `target`'s document through `session`. HTTPS as `options` says;
// options.maxBytes is ignored, the library's document limit applies.
FetchOutcome fetchSource(const CacheTarget& target, HttpsSession& session, HttpsOptions options);

}  // namespace domainctl

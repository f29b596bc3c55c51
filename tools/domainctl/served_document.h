// What the downloading writer makes of a document its service serves. A
// served document is signed over its encrypted text, as a signed local
// file is (domainctl encrypt, then domainctl sign): the writer checks the
// embedded signature with the library's built-in key while
// "DomainCfgVerifySignature" is on (off: a signature is taken off
// unchecked, as the library would not check one either), and what remains
// is the cache file's content, which must decrypt with the program folder's
// key and parse into a document that lists a service. It is the library's
// own staged load (core/document_load.h), with the writer's policy.
#pragma once

#include <string>

#include "tools/domainctl/document_check.h"

namespace domainctl {

// Checks `served` (the bytes as served). When the report says adopted,
// `cacheContent` holds what the cache file must hold; otherwise it is
// empty.
DocumentReport checkServedDocument(const std::string& served, std::string& cacheContent);

}  // namespace domainctl

// The parser's rules walked over a document's JSON once more, to tell each
// entry the parser drops or changes. The parser itself stays the judge of
// what is adopted; this only explains it.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace domainctl {

// Adds a note per dropped or changed entry of `root` (an object) to
// `notes`. Returns why the parser refuses the whole document (a
// conversion error), with what to do; empty when it does not.
std::string noteDocument(const Json::Value& root, std::vector<std::string>& notes);

// A JSON value as messages name it: "the text \"80x\"", "the number
// 8443.7", "an array", ...
std::string jsonKindOf(const Json::Value& value);

}  // namespace domainctl

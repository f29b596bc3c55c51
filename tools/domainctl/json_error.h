// The JSON reader's complaint about a text, as one line a person reads:
// "line 2, column 1: missing ',' or '}' in object declaration".
#pragma once

#include <string>

namespace domainctl {

// The first error Json::Reader (its defaults) finds in `text`, with the
// line and column (from 1) where it stands; empty when the text parses.
std::string jsonSyntaxError(const std::string& text);

}  // namespace domainctl

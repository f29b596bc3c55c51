// domainctl fetch --every: one user's updater. Each source that has a
// cache file now is fetched at the period, each wait stretched or shrunk
// by up to a tenth at random so that a fleet's updaters spread out; a
// source whose fetch fails waits twice as long after each further failure,
// up to the cap, and returns to the period after its next success. The
// account sources are fetched again at once when the signed-in user or
// their ids change (the account event is heard). One line per change or
// failure on `out`; SIGTERM or SIGINT ends it between steps, or abandons a
// transfer in progress, without anything half-written.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/domainctl/https_get.h"

namespace domainctl {

struct UpdaterOptions {
  std::vector<std::string> kinds;  // the sources to keep, in this order
  long periodMs = 0;
  long backoffMaxMs = 0;  // the longest wait after failures
  HttpsOptions https;
};

// Runs until stopped; returns 0 then, or 1 (with a message) when it cannot
// start.
int runUpdater(UpdaterOptions options, std::ostream& out, std::ostream& err);

}  // namespace domainctl

#include "tools/domainctl/fetch_command.h"

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tools/domainctl/cache_publish.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/fetch_updater.h"
#include "tools/domainctl/shown_path.h"
#include "tools/domainctl/source_fetch.h"

namespace domainctl {

const char kFetchUsage[] =
    "  domainctl fetch online|account-custom|account-region [--cacert FILE]\n"
    "                  [--connect-timeout SECONDS] [--timeout SECONDS]\n"
    "                                  download the source's document over HTTPS from\n"
    "                                  its URLs in turn and publish the first one the\n"
    "                                  library would adopt; an unchanged one (304)\n"
    "                                  publishes nothing; exit 1 when none is published\n"
    "  domainctl fetch --every SECONDS [--backoff-max SECONDS] [SOURCE...]\n"
    "                                  keep the sources (all three unless named)\n"
    "                                  fetched at that period, one line per change or\n"
    "                                  failure, until SIGTERM\n";

namespace {

constexpr long kDefaultConnectTimeoutMs = 10000;
constexpr long kDefaultTimeoutMs = 60000;
constexpr long kDefaultBackoffMaxMs = 3600000;

// A positive number of seconds (a fraction allowed) as milliseconds.
bool parseSeconds(const std::string& text, long& milliseconds) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || !(value > 0) || value > 1e7) return false;
  milliseconds = std::lround(value * 1000);
  return milliseconds > 0;
}

int fetchOnce(const std::string& kind, const HttpsOptions& https, std::ostream& out,
              std::ostream& err) {
  CacheTarget target;
  if (!cacheTargetOf(kind, target, err)) return 1;
  HttpsSession session;
  const FetchOutcome outcome = fetchSource(target, session, https);
  switch (outcome.kind) {
    case FetchOutcome::Kind::kPublished:
      out << "published " << shownPath(target.cachePath) << " from " << outcome.url << '\n';
      return 0;
    case FetchOutcome::Kind::kUnchanged:
      out << "unchanged " << shownPath(target.cachePath) << " (" << outcome.url << ")\n";
      return 0;
    case FetchOutcome::Kind::kStopped:
      return failure(err, "fetch " + kind + " stopped; nothing published");
    case FetchOutcome::Kind::kFailed:
      break;
  }
  return failure(err, "fetch " + kind + ": nothing published: " + outcome.reason);
}

}  // namespace

int fetchCommand(const Args& args, std::ostream& out, std::ostream& err) {
  UpdaterOptions options;
  options.https.connectTimeoutMs = kDefaultConnectTimeoutMs;
  options.https.totalTimeoutMs = kDefaultTimeoutMs;
  options.backoffMaxMs = kDefaultBackoffMaxMs;
  std::string caFile, connectTimeout, timeout, every, backoffMax;
  bool haveCa = false, haveConnect = false, haveTimeout = false, haveEvery = false,
       haveBackoff = false;
  const auto seconds = [](long& milliseconds) {
    return [&milliseconds](const std::string& word, std::string&) {
      return parseSeconds(word, milliseconds);
    };
  };
  Args kinds;
  int code = 0;
  if (!OptionParser()
           .value("--cacert", caFile, haveCa, "--cacert takes one file", OptionParser::nonEmpty)
           .value("--connect-timeout", connectTimeout, haveConnect,
                  "--connect-timeout takes a positive number of seconds",
                  seconds(options.https.connectTimeoutMs))
           .value("--timeout", timeout, haveTimeout,
                  "--timeout takes a positive number of seconds",
                  seconds(options.https.totalTimeoutMs))
           .value("--every", every, haveEvery, "--every takes a positive number of seconds",
                  seconds(options.periodMs))
           .value("--backoff-max", backoffMax, haveBackoff,
                  "--backoff-max takes a positive number of seconds",
                  seconds(options.backoffMaxMs))
           .readCall(args, kinds, kFetchUsage, out, err, code))
    return code;
  for (const std::string& kind : kinds)
    if (!isCacheKind(kind))
      return wrongCall(err,
                       "unknown source '" + kind + "'; name online, account-custom or account-region",
                       kFetchUsage);
  if (haveBackoff && !haveEvery) return wrongCall(err, "--backoff-max goes with --every", kFetchUsage);
  if (!haveEvery && kinds.size() != 1)
    return wrongCall(err, "fetch takes one source, or --every", kFetchUsage);
  options.https.caFile = caFile;
  options.kinds = kinds;
  std::string startup;
  if (!httpsStartup(startup)) return failure(err, startup);
  if (haveEvery) {
    if (options.kinds.empty()) options.kinds = {"online", "account-custom", "account-region"};
    return runUpdater(options, out, err);
  }
  return fetchOnce(options.kinds[0], options.https, out, err);
}

}  // namespace domainctl

#include "tools/domainctl/fetch_command.h"

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tools/domainctl/cache_publish.h"
#include "tools/domainctl/call_errors.h"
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
  const FetchOutcome outcome = fetchSource(target, https);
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
  bool every = false, haveBackoff = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out << "usage:\n" << kFetchUsage;
      return 0;
    }
    const bool takesValue = arg == "--cacert" || arg == "--connect-timeout" ||
                            arg == "--timeout" || arg == "--every" || arg == "--backoff-max";
    if (takesValue) {
      if (i + 1 >= args.size() || args[i + 1].empty())
        return wrongCall(err, arg + " takes a value", kFetchUsage);
      const std::string& value = args[++i];
      if (arg == "--cacert") {
        options.https.caFile = value;
        continue;
      }
      long milliseconds = 0;
      if (!parseSeconds(value, milliseconds))
        return wrongCall(err, arg + " takes a positive number of seconds", kFetchUsage);
      if (arg == "--connect-timeout") options.https.connectTimeoutMs = milliseconds;
      else if (arg == "--timeout") options.https.totalTimeoutMs = milliseconds;
      else if (arg == "--backoff-max") options.backoffMaxMs = milliseconds, haveBackoff = true;
      else options.periodMs = milliseconds, every = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return wrongCall(err, "unknown option '" + arg + "'", kFetchUsage);
    } else if (!isCacheKind(arg)) {
      return wrongCall(err, "unknown source '" + arg + "'; name online, account-custom or account-region",
                       kFetchUsage);
    } else {
      options.kinds.push_back(arg);
    }
  }
  if (haveBackoff && !every) return wrongCall(err, "--backoff-max goes with --every", kFetchUsage);
  if (!every && options.kinds.size() != 1)
    return wrongCall(err, "fetch takes one source, or --every", kFetchUsage);
  std::string why;
  if (!httpsStartup(why)) return failure(err, why);
  if (every) {
    if (options.kinds.empty()) options.kinds = {"online", "account-custom", "account-region"};
    return runUpdater(options, out, err);
  }
  return fetchOnce(options.kinds[0], options.https, out, err);
}

}  // namespace domainctl

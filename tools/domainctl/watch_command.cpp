/*
 * Polls the library for each name and prints a line whenever the answer differs from the one last
 * printed. All arguments are checked before the first query, so a wrong call prints no answers.
 * From then on names and last run in parallel by index. The loop ends by count or by time, and
 * with neither option it runs until the process is stopped.
 */
#include "tools/domainctl/watch_command.h"

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "domain_service.h"
#include "tools/domainctl/call_errors.h"

namespace domainctl {

const char kWatchUsage[] =
    "  domainctl watch [--local] [--count N] [--for SECONDS] NAME...\n"
    "                                  print the URL of each NAME, then a line each\n"
    "                                  time an answer changes (at most N changes,\n"
    "                                  for at most SECONDS)\n";

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Nine digits at most keep the number below 2^32, so strtoul cannot overflow; signs and spaces are
// refused, and value is then left as it was.
bool parseCount(const std::string& text, unsigned long& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::strtoul(text.c_str(), nullptr, 10);
  return true;
}

std::string answer(const std::string& name, bool local) {
  char* url = local ? getLocalDomainUrl(name.c_str()) : getDomainUrl(name.c_str());
  std::string text = url != nullptr ? url : "(none)";
  // The text is copied above because url goes back to the library here.
  releaseCharArray(url);
  return text;
}

}  // namespace

int watchCommand(const Args& args, std::ostream& out, std::ostream& err) {
  bool local = false, haveCount = false, haveFor = false;
  unsigned long count = 0, seconds = 0;
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out << "usage:\n" << kWatchUsage;
      return 0;
    }
    if (arg == "--local") {
      local = true;
    } else if (arg == "--count" || arg == "--for") {
      bool& have = arg == "--count" ? haveCount : haveFor;
      unsigned long& value = arg == "--count" ? count : seconds;
      // Giving the same option twice is refused too.
      if (have || i + 1 >= args.size() || !parseCount(args[i + 1], value))
        return wrongCall(err, arg + " takes a whole number", kWatchUsage);
      have = true;
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return wrongCall(err, "unknown option '" + arg + "'", kWatchUsage);
    } else if (arg.empty()) {
      return wrongCall(err, "a service name is not empty", kWatchUsage);
    } else {
      names.push_back(arg);
    }
  }
  if (names.empty()) return wrongCall(err, "watch takes at least one service name", kWatchUsage);

  std::vector<std::string> last;
  for (const std::string& name : names) {
    last.push_back(answer(name, local));
    out << name << ' ' << last.back() << '\n';
  }
  out.flush();
  // Without --for this is simply now, and haveFor keeps it from being used.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  unsigned long changes = 0;
  while (!(haveCount && changes >= count)) {
    if (haveFor && std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(kPollInterval);
    // The count is tested again for each name: with --count 1 and two names changing in one round,
    // only the first is printed.
    for (size_t i = 0; i < names.size() && !(haveCount && changes >= count); ++i) {
      std::string now = answer(names[i], local);
      if (now == last[i]) continue;
      last[i] = std::move(now);
      out << names[i] << ' ' << last[i] << '\n';
      out.flush();
      ++changes;
    }
  }
  return 0;
}

}  // namespace domainctl

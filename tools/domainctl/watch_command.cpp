#include "tools/domainctl/watch_command.h"

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "domain_service.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_options.h"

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
  std::string countText, forText;
  Args names;
  const auto number = [](unsigned long& value) {
    return [&value](const std::string& word, std::string&) { return parseCount(word, value); };
  };
  int code = 0;
  if (!OptionParser()
           .flag("--local", local)
           .value("--count", countText, haveCount, "--count takes a whole number", number(count))
           .value("--for", forText, haveFor, "--for takes a whole number", number(seconds))
           .refuseEmptyWords("a service name is not empty")
           .readCall(args, names, kWatchUsage, out, err, code))
    return code;
  if (names.empty()) return wrongCall(err, "watch takes at least one service name", kWatchUsage);

  std::vector<std::string> last;
  for (const std::string& name : names) {
    last.push_back(answer(name, local));
    out << name << ' ' << last.back() << '\n';
  }
  out.flush();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  unsigned long changes = 0;
  while (!(haveCount && changes >= count)) {
    if (haveFor && std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(kPollInterval);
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

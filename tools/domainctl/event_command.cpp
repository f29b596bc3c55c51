#include "tools/domainctl/event_command.h"

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_options.h"

namespace domainctl {

const char kEventUsage[] =
    "  domainctl event signal NAME     set the named event NAME\n"
    "  domainctl event wait NAME [--timeout S]\n"
    "                                  wait until NAME is signalled (at most S\n"
    "                                  seconds); leaves its state as it is\n";

namespace {

// Whole seconds, 0 up to a day less a millisecond short of INFINITE.
bool parseSeconds(const std::string& text, DWORD& milliseconds) {
  // Only digits may reach strtoull, which would also take leading spaces and a sign, and would
  // turn "-1" into a huge number.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long seconds = std::strtoull(text.c_str(), nullptr, 10);
  // errno catches digit strings too long for 64 bits. The bound keeps the product at 4000000000 or
  // less, which fits a DWORD and stays below INFINITE (4294967295), so no timeout turns into an
  // endless wait.
  if (errno != 0 || seconds > 4000000ull) return false;
  milliseconds = static_cast<DWORD>(seconds * 1000ull);
  return true;
}

// Opens the manual-reset event the suite's listeners use, creating it if
// no process holds it yet.
kdms::ScopedHandle openEvent(const std::string& name, std::ostream& err) {
  // TRUE asks for manual reset and FALSE for an unset start. Both are ignored when the event
  // already exists, so opening never changes its state.
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  if (!event)
    err << "domainctl: cannot open event '" << name << "' (error " << GetLastError()
        << "); check the folder of named objects (DOMAINSVC_OBJECT_DIR) is yours\n";
  return event;
}

}  // namespace

int eventCommand(const Args& args, std::ostream& out, std::ostream& err) {
  if (asksForHelp(args)) return showUsage(out, kEventUsage);
  if (args.empty()) return wrongCall(err, "event takes 'signal' or 'wait'", kEventUsage);
  const std::string& action = args[0];
  if (action == "signal") {
    if (args.size() != 2 || args[1].empty() || args[1][0] == '-')
      return wrongCall(err, "event signal takes one event name", kEventUsage);
    kdms::ScopedHandle event = openEvent(args[1], err);
    if (!event) return 1;
    if (!SetEvent(event.get())) {
      err << "domainctl: cannot signal event '" << args[1] << "' (error " << GetLastError()
          << "); check the folder of named objects (DOMAINSVC_OBJECT_DIR) is yours\n";
      return 1;
    }
    return 0;
  }
  if (action != "wait") return wrongCall(err, "unknown event action '" + action + "'", kEventUsage);

  std::string timeout;
  bool haveTimeout = false;
  DWORD milliseconds = INFINITE;
  Args names;
  int code = 0;
  if (!OptionParser(OptionParser::Dashes::kAny)
           .value("--timeout", timeout, haveTimeout, "--timeout takes a whole number of seconds",
                  [&milliseconds](const std::string& word, std::string&) {
                    return parseSeconds(word, milliseconds);
                  })
           .atMostWords(1, "event wait takes one event name")
           .refuseEmptyWords("event wait takes one event name")
           .readCall(Args(args.begin() + 1, args.end()), names, kEventUsage, out, err, code))
    return code;
  if (names.empty()) return wrongCall(err, "event wait takes one event name", kEventUsage);
  const std::string& name = names[0];
  kdms::ScopedHandle event = openEvent(name, err);
  if (!event) return 1;
  const DWORD result = WaitForSingleObject(event.get(), milliseconds);
  if (result == WAIT_OBJECT_0) {
    out << "signalled\n";
    return 0;
  }
  if (result == WAIT_TIMEOUT) {
    err << "domainctl: event '" << name << "' not signalled within the time; wait longer with --timeout\n";
    return 1;
  }
  err << "domainctl: cannot wait for event '" << name << "' (error " << GetLastError()
      << "); check the folder of named objects (DOMAINSVC_OBJECT_DIR) is yours\n";
  return 1;
}

}  // namespace domainctl

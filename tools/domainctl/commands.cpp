#include "tools/domainctl/commands.h"

#include <iostream>
#include <sstream>

#include "domain_service.h"
#include "tools/domainctl/account_command.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/check_command.h"
#include "tools/domainctl/command_files.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/crypto_commands.h"
#include "tools/domainctl/event_command.h"
#include "tools/domainctl/explain_command.h"
#include "tools/domainctl/fetch_command.h"
#include "tools/domainctl/publish_command.h"
#include "tools/domainctl/refresh_command.h"
#include "tools/domainctl/reg_command.h"
#include "tools/domainctl/settings_command.h"
#include "tools/domainctl/watch_command.h"
#include "tools/file_bytes/file_bytes.h"

namespace domainctl {
namespace {

const char kLookupUsage[] =
    "  domainctl url [--local] NAME    print the URL root of service NAME\n"
    "  domainctl host [--local] NAME   print the host of service NAME\n"
    "                                  --local skips the per-account configuration\n";
const char kUpdateUsage[] =
    "  domainctl update-account        re-read the signed-in user's parameters\n";
const char kBatchUsage[] =
    "  domainctl batch FILE            run the commands of FILE, one per line\n"
    "                                  (words split at blanks), in one process; an\n"
    "                                  error names its line and command\n";

int lookUp(const std::string& command, const Args& args, std::ostream& out, std::ostream& err) {
  if (asksForHelp(args)) return showUsage(out, kLookupUsage);
  bool local = false;
  Args names;
  int code = 0;
  if (!OptionParser(OptionParser::Dashes::kAny)
           .flag("--local", local)
           .readCall(args, names, kLookupUsage, out, err, code))
    return code;
  if (names.size() != 1) return wrongCall(err, command + " takes one service name", kLookupUsage);
  const std::string& name = names[0];

  const bool url = command == "url";
  char* answer = url ? (local ? getLocalDomainUrl(name.c_str()) : getDomainUrl(name.c_str()))
                     : (local ? getLocalDomainHost(name.c_str()) : getDomainHost(name.c_str()));
  if (answer == nullptr && name.empty()) {
    err << "domainctl: no service has an empty name; name the service to look up\n";
    return 1;
  }
  if (answer == nullptr) {
    err << "domainctl: no " << (url ? "URL" : "host") << " known for service '" << name
        << "'; 'domainctl explain " << name << "' tells why\n";
    return 1;
  }
  out << answer << '\n';
  releaseCharArray(answer);
  return 0;
}

int updateAccount(const Args& args, std::ostream& out, std::ostream& err) {
  if (asksForHelp(args)) return showUsage(out, kUpdateUsage);
  if (!args.empty()) return wrongCall(err, "update-account takes no arguments", kUpdateUsage);
  updateAccountDomainConfig();
  return 0;
}

// A command's messages as a batch reports them: each "domainctl: " line
// names the batch's line and the command, and a wrong call's usage, which
// the batch's own usage does not need, is left out.
void reportLines(const std::string& messages, size_t number, const std::string& command,
                 bool wrongCall, std::ostream& err) {
  std::istringstream lines(messages);
  for (std::string line; std::getline(lines, line);) {
    if (wrongCall && line == "usage:") break;
    const std::string prefix = "domainctl: ";
    if (line.compare(0, prefix.size(), prefix) == 0) {
      std::string why = line.substr(prefix.size());
      if (wrongCall && why.find("; ") == std::string::npos)
        why += "; 'domainctl " + command + " --help' shows how to call it";
      err << prefix << "line " << number << ", " << command << ": " << why << '\n';
    } else
      err << line << '\n';
  }
}

int batch(const Args& args, std::ostream& out, std::ostream& err) {
  if (asksForHelp(args)) return showUsage(out, kBatchUsage);
  if (args.size() != 1) return wrongCall(err, "batch takes one file", kBatchUsage);
  std::string script;
  if (!filebytes::readFileBytes(args[0], script)) return cannotRead(err, quoted(args[0]));
  int worst = 0;
  std::istringstream lines(script);
  size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    std::istringstream words(line);
    std::string command;
    if (!(words >> command) || command[0] == '#') continue;
    int code = 2;
    std::ostringstream messages;
    if (command == "batch") {
      messages << "domainctl: batch does not nest; run the other file's commands in this one\n";
    } else {
      Args commandArgs;
      for (std::string word; words >> word;) commandArgs.push_back(word);
      code = runCommand(command, commandArgs, out, messages);
    }
    reportLines(messages.str(), number, command, code == 2, err);
    if (code > worst) worst = code;
  }
  return worst;
}

}  // namespace

std::string usage() {
  return std::string("usage:\n") + kLookupUsage + kRefreshUsage + kUpdateUsage + kBatchUsage +
         cryptoUsage() + regUsage() + kSettingsUsage + kEventUsage + kPublishUsage + kRepairUsage +
         kFetchUsage + kAccountUsage +
         kWatchUsage + kExplainUsage + kCheckUsage + "  domainctl COMMAND --help        help on one command\n"
         "  domainctl --version             print the version\n";
}

int runCommand(const std::string& command, const Args& args, std::ostream& out,
               std::ostream& err) {
  if (command == "url" || command == "host") return lookUp(command, args, out, err);
  if (command == "refresh") return refreshCommand(args, out, err);
  if (command == "update-account") return updateAccount(args, out, err);
  if (command == "batch") return batch(args, out, err);
  if (isCryptoCommand(command)) return runCryptoCommand(command, args, out, err);
  if (command == "reg") return regCommand(args, out, err);
  if (command == "settings") return settingsCommand(args, out, err);
  if (command == "event") return eventCommand(args, out, err);
  if (command == "publish") return publishCommand(args, out, err);
  if (command == "repair") return repairCommand(args, out, err);
  if (command == "fetch") return fetchCommand(args, out, err);
  if (command == "account") return accountCommand(args, out, err);
  if (command == "watch") return watchCommand(args, out, err);
  if (command == "explain") return explainCommand(args, out, err);
  if (command == "check") return checkCommand(args, out, err);
  if (command == "--help" || command == "-h" || command == "help") {
    out << usage();
    return 0;
  }
  if (command == "--version") {
    if (!args.empty()) {
      err << "domainctl: --version takes no arguments\n" << usage();
      return 2;
    }
    out << "domainctl " << DOMAINCTL_VERSION << '\n';
    return 0;
  }
  err << "domainctl: unknown command '" << command << "'; 'domainctl --help' lists the commands\n"
      << usage();
  return 2;
}

}  // namespace domainctl

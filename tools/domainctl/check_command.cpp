#include "tools/domainctl/check_command.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <vector>

#include "core/config_file_reader.h"
#include "service/address_text.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_files.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/served_document.h"
#include "tools/domainctl/shown_path.h"

namespace domainctl {

const char kCheckUsage[] =
    "  domainctl check FILE [--source local|online|account-custom|account-region|served]\n"
    "                                  read FILE with the library's rules: its services\n"
    "                                  and zone groups, each entry dropped or changed,\n"
    "                                  and with --source the check and decryption that\n"
    "                                  source applies (served: what fetch applies to a\n"
    "                                  served document); exit 0 adopted, 1 refused\n";

namespace {

// An unknown name leaves `source` as it was and gives false.
bool sourceOf(const std::string& name, CheckSource& source) {
  if (name == "local") source = CheckSource::kLocal;
  else if (name == "online") source = CheckSource::kOnline;
  else if (name == "account-custom") source = CheckSource::kAccountCustom;
  else if (name == "account-region") source = CheckSource::kAccountRegion;
  else return false;
  return true;
}

// An empty URL would leave a blank column in the listing, so words stand in its place.
std::string urlOf(const kdms::DomainAddress& address) {
  const std::string url = kdms::composeUrl(address);
  return url.empty() ? std::string("(empty address: answers nothing)") : url;
}

}  // namespace

int printReport(const std::string& shown, const DocumentReport& report, std::ostream& out,
                std::ostream& err) {
  for (const std::string& step : report.steps) out << step << '\n';
  if (report.stage == Stage::kAdopted) {
    // Names are sorted here so that the output does not depend on the order in which the document
    // keeps its services.
    std::vector<std::string> names;
    // The set drops repeats and sorts: one service serving "b" and "a" and another serving "b"
    // give "zone groups: a b".
    std::set<std::string> groups;
    for (const auto& entry : report.document) {
      names.push_back(entry.first);
      for (const auto& serving : entry.second.servings) groups.insert(serving.first);
    }
    std::sort(names.begin(), names.end());
    out << names.size() << (names.size() == 1 ? " service" : " services") << ":\n";
    for (const std::string& name : names) {
      const kdms::DomainService& service = report.document.at(name);
      std::vector<std::string> zones;
      for (const auto& serving : service.servings) zones.push_back(serving.first);
      std::sort(zones.begin(), zones.end());
      if (zones.empty()) out << "  " << name << "  (no serving)\n";
      for (const std::string& zone : zones)
        out << "  " << name << "  " << zone << "  " << urlOf(service.servings.at(zone)) << '\n';
    }
    out << "zone groups:";
    for (const std::string& group : groups) out << ' ' << group;
    out << (groups.empty() ? " none\n" : "\n");
  }
  if (!report.notes.empty()) {
    out << "entries the library drops or changes:\n";
    for (const std::string& note : report.notes) out << "  " << note << '\n';
  }
  // The steps and notes have gone to `out` by now, for a refused document too; the refusal and its
  // reason go to `err`.
  if (report.stage != Stage::kAdopted) {
    err << "domainctl: '" << shown << "' would be refused (" << stageText(report.stage)
        << "): " << report.refusal << '\n';
    return 1;
  }
  out << "'" << shown << "' would be adopted\n";
  return 0;
}

int checkCommand(const Args& args, std::ostream& out, std::ostream& err) {
  Args files;
  CheckSource source = CheckSource::kDocument;
  std::string sourceName;
  bool haveSource = false, served = false;
  const auto known = [&source, &served](const std::string& name, std::string& refused) {
    served = name == "served";
    if (served || sourceOf(name, source)) return true;
    refused = "unknown source '" + name +
              "'; name local, online, account-custom, account-region or served";
    return false;
  };
  int code = 0;
  if (!OptionParser()
           .value("--source", sourceName, haveSource, "--source takes one source", known)
           .readCall(args, files, kCheckUsage, out, err, code))
    return code;
  if (files.size() != 1 || files[0].empty())
    return wrongCall(err, "check takes one file", kCheckUsage);
  if (served) {
    std::string content, unused;
    if (!kdms::readConfigFile(files[0], content))
      return cannotRead(err, quoted(shownPath(files[0])));
    return printReport(shownPath(files[0]), checkServedDocument(content, unused), out, err);
  }
  return printReport(shownPath(files[0]), checkDocumentFile(files[0], source), out, err);
}

}  // namespace domainctl

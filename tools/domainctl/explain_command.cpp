#include "tools/domainctl/explain_command.h"

#include <ostream>
#include <string>

#include "core/config_file_reader.h"
#include "core/list_split.h"
#include "platform/config_center/config_center.h"
#include "platform/paths/install_paths.h"
#include "platform/text/text_convert.h"
#include "service/address_text.h"
#include "service/domain_configs_mgr.h"
#include "service/domain_configs_view.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/document_check.h"
#include "tools/domainctl/key_file.h"
#include "tools/domainctl/setup_report.h"
#include "tools/domainctl/shown_path.h"

namespace domainctl {

const char kExplainUsage[] =
    "  domainctl explain [--local] NAME\n"
    "                                  list the chain as built, each source's file and\n"
    "                                  why it did not load, and which source answers NAME\n";

namespace {

// The separator depends on whether `text` is still empty, so {"a", "b"} gives "a, b" and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

const char* checkText(int mode) {
  switch (mode) {
    case 0:
      return "no check";
    case 1:
      return "digest check";
    case 2:
      return "signature check";
    default:
      return "unknown check";
  }
}

// A source by the name the commands' options use.
std::string nameOf(const kdms::SourceReport& source) {
  return source.kind == kdms::SourceKind::kOther ? source.className : sourceName(source.kind);
}

// Why the file did not load, as check says it.
std::string whyNotLoaded(kdms::LoadStage stage) {
  std::string why = stageText(stage);
  if (stage == kdms::LoadStage::kNoKey) why += ": " + libraryKeyProblem();
  return why;
}

void printSource(std::ostream& out, size_t index, const kdms::SourceReport& source) {
  out << "  " << index + 1 << ". " << nameOf(source)
      << (source.accountSource ? " (per account; skipped by --local)" : "") << '\n';
  if (source.filePath.empty()) {
    out << "     file: none, " << source.detail << '\n';
  } else {
    out << "     file: " << shownPath(source.filePath) << " (" << (source.encrypted ? "encrypted, " : "")
        << checkText(source.signatureMode) << ")\n";
    if (source.fileStage == kdms::LoadStage::kAdopted)
      out << "     loads\n";
    else
      out << "     does not load: " << whyNotLoaded(source.fileStage) << '\n';
  }
  if (source.builtRequestParams != source.currentRequestParams)
    out << "     request parameters: OnlineConfigRequestParams was '" << source.builtRequestParams
        << "' when this chain was built and is '" << source.currentRequestParams
        << "' now: writers now write " << shownPath(source.currentCachePath)
        << ", which only programs started since read; start the others again\n";
  if (!source.listening.empty()) out << "     listens to: " << joined(source.listening) << '\n';
  out << "     holds " << source.services << (source.services == 1 ? " service" : " services")
      << '\n';
}

// Why the source at `index` passed the walk for `name`, or answered.
void printMeeting(std::ostream& out, size_t index, const kdms::SourceReport& source,
                  kdms::Meeting meeting, const std::vector<std::string>& zoneGroups,
                  const std::string& name, const std::string& group,
                  const kdms::ChainReport& report) {
  out << "  " << index + 1 << ". " << nameOf(source) << ": ";
  switch (meeting) {
    case kdms::Meeting::kNotHeld:
      out << "passed, holds no \"" << name << "\"";
      if (!source.filePath.empty() && source.fileStage != kdms::LoadStage::kAdopted)
        out << " (its file does not load: " << stageText(source.fileStage) << ")";
      else if (source.services == 0)
        out << " (its document is empty)";
      out << '\n';
      break;
    case kdms::Meeting::kOtherZones:
      out << "passed, holds \"" << name << "\" "
          << (zoneGroups.empty() ? std::string("without any zone group")
                                 : "only for " + joined(zoneGroups))
          << ", not for " << group << '\n';
      break;
    case kdms::Meeting::kAnswers: {
      const std::string url = kdms::composeUrl(report.address);
      out << "answers " << (url.empty() ? "with an empty address" : url) << '\n';
      break;
    }
    case kdms::Meeting::kNotWalked:
      out << "not asked\n";
      break;
  }
}

// Every file "DomainCfgLocalCustomPath" names, in order, and what became of
// it: the local source reads the first that opens, and is dropped when
// that one does not load.
void printLocalFiles(std::ostream& out, const kdms::ChainReport& report) {
  const std::vector<std::string> pieces =
      kdms::splitList(kdms::wideToUtf8(kdms::queryConfigValue("DomainCfgLocalCustomPath", "url")));
  if (pieces.empty()) {
    out << "local files: none configured (\"DomainCfgLocalCustomPath\")\n";
    return;
  }
  bool served = false;
  for (const kdms::SourceReport& source : report.sources)
    served = served || source.kind == kdms::SourceKind::kLocal;
  out << "local files (\"DomainCfgLocalCustomPath\"), the first that opens is read:\n";
  const std::string folder = kdms::wideToUtf8(kdms::findInstallRoot());
  bool firstOpened = false;
  for (const std::string& piece : pieces) {
    const std::string path = folder + "/" + piece;
    out << "  - " << shownPath(path) << ": ";
    if (folder.empty()) {
      out << "not looked for: no program folder is known\n";
      continue;
    }
    const bool opens = kdms::configFileOpens(path);
    const DocumentReport file = checkDocumentFile(path, CheckSource::kLocal);
    if (!opens) {
      out << stageText(file.stage) << '\n';
    } else if (firstOpened) {
      out << "not read, an earlier file opened (on its own: " << stageText(file.stage) << ")\n";
    } else if (file.stage == Stage::kAdopted) {
      out << (served ? "served\n" : "loads\n");
    } else {
      out << "not served, " << stageText(file.stage) << ": " << file.refusal
          << "; the local source is dropped from the chain\n";
    }
    firstOpened = firstOpened || opens;
  }
}

// The setup's problems and the sources left out, each with what to do.
void printSetup(std::ostream& out, const kdms::ChainReport& report) {
  const SetupReport setup = checkSetup(report);
  out << "program folder: "
      << (setup.programFolder.empty() ? std::string("none known") : shownPath(setup.programFolder))
      << '\n';
  if (!setup.problems.empty()) out << "setup problems:\n";
  for (const std::string& problem : setup.problems) out << "  - " << problem << '\n';
  if (!setup.leftOut.empty()) out << "sources left out of the chain:\n";
  for (const std::string& source : setup.leftOut) out << "  - " << source << '\n';
}

// Each source carries one meeting for the name and another for its alias. `alias` must pick the
// name, the meeting and the zone groups together, or a line would mix the two walks.
void printWalk(std::ostream& out, const kdms::ChainReport& report, bool alias) {
  const std::string& name = alias ? report.alias : report.name;
  for (size_t i = 0; i < report.sources.size(); ++i) {
    const kdms::SourceReport& source = report.sources[i];
    const kdms::Meeting meeting = alias ? source.aliasMeeting : source.meeting;
    if (meeting == kdms::Meeting::kNotWalked) continue;
    printMeeting(out, i, source, meeting, alias ? source.aliasZoneGroups : source.zoneGroups, name,
                 report.zoneGroup, report);
  }
}

}  // namespace

int explainCommand(const Args& args, std::ostream& out, std::ostream& err) {
  bool local = false;
  Args names;
  int code = 0;
  if (!OptionParser()
           .flag("--local", local)
           .atMostWords(1, "explain takes one service name")
           .refuseEmptyWords("explain takes one service name")
           .readCall(args, names, kExplainUsage, out, err, code))
    return code;
  if (names.empty()) return wrongCall(err, "explain takes one service name", kExplainUsage);
  const std::string& name = names[0];

  kdms::KDomainConfigsMgr* manager = kdms::KDomainConfigsMgr::instance();
  if (manager == nullptr) return 1;
  const kdms::ChainReport report = kdms::KDomainConfigsView::explain(*manager, name, "", local);

  printSetup(out, report);
  out << "chain" << (report.chainEnabled ? "" : " (switched off: the built-in source alone)")
      << ", first to answer wins:\n";
  if (report.sources.empty()) out << "  (empty)\n";
  for (size_t i = 0; i < report.sources.size(); ++i) printSource(out, i, report.sources[i]);
  printLocalFiles(out, report);

  out << "\"" << name << "\" for " << report.zoneGroup << (local ? ", without the account sources" : "")
      << ":\n";
  if (report.chainEnabled || !report.aliasTried) printWalk(out, report, false);
  if (report.aliasTried) {
    out << (report.chainEnabled ? "no source answers it; asked again as its former name's alias \""
                                : "with the chain switched off it is asked as its alias \"")
        << report.alias << "\":\n";
    printWalk(out, report, true);
  }
  if (report.answering < 0) {
    out << "no source answers\n";
    return 1;
  }
  return 0;
}

}  // namespace domainctl

#include "tools/domainctl/refresh_command.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "core/config_path.h"
#include "platform/text/ascii_case.h"
#include "domain_service.h"
#include "service/domain_configs_mgr.h"
#include "service/domain_configs_view.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_files.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/document_check.h"
#include "tools/domainctl/setup_report.h"
#include "tools/domainctl/shown_path.h"
#include "tools/file_bytes/file_bytes.h"

namespace domainctl {

const char kRefreshUsage[] =
    "  domainctl refresh PATH [--content FILE]\n"
    "                                  make the source reading PATH re-read it, or\n"
    "                                  adopt the document in FILE instead, and say\n"
    "                                  which source that is; in this process only\n"
    "                                  (running programs follow their writers'\n"
    "                                  signals), so for a batch before its lookups\n";

namespace {

// PATH made absolute, as the sources name their files; PATH itself when it
// is absolute or names no file this system can (invalid UTF-8 on Windows).
std::string libraryPath(const std::string& path) {
  try {
    const std::filesystem::path given = systemPath(path);
    if (!given.is_relative()) return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(given, error);
    return error ? path : absolute.lexically_normal().u8string();
  } catch (const std::exception&) {
    return path;
  }
}

// The source whose file is `path`, as the sources compare paths; null
// when none reads it.
const kdms::SourceReport* readerOf(const kdms::ChainReport& report, const std::string& path) {
  const std::string wanted = kdms::normalizeConfigPath(path);
  for (const kdms::SourceReport& source : report.sources)
    if (!source.filePath.empty() &&
        kdms::equalsAsciiIgnoringCase(kdms::normalizeConfigPath(source.filePath), wanted))
      return &source;
  return nullptr;
}

}  // namespace

int refreshCommand(const Args& args, std::ostream& out, std::ostream& err) {
  if (asksForHelp(args)) return showUsage(out, kRefreshUsage);
  std::string contentFile;
  bool haveContent = false;
  Args paths;
  std::string why;
  if (OptionParser(OptionParser::Dashes::kAny)
          .value("--content", contentFile, haveContent, "--content takes one file")
          .atMostWords(1, "refresh takes one path")
          .parse(args, paths, why) != OptionParser::Result::kRead)
    return wrongCall(err, why, kRefreshUsage);
  if (paths.empty() || paths[0].empty()) return wrongCall(err, "refresh takes one path", kRefreshUsage);
  std::string content;
  if (haveContent && !filebytes::readFileBytes(contentFile, content))
    return cannotRead(err, domainctl::quoted(contentFile));

  // The chain as this process's settings build it names each source's
  // file; the library's own chain is asked through its export, with PATH as
  // given, as a program would.
  kdms::KDomainConfigsMgr* manager = kdms::KDomainConfigsMgr::instance();
  if (manager == nullptr)
    return failure(err, "the chain of sources cannot be built; 'domainctl explain NAME' tells more");
  const kdms::ChainReport report = kdms::KDomainConfigsView::explain(*manager, "", "", false);
  const std::string& path = paths[0];
  const std::string shown = domainctl::quoted(shownPath(path));
  const kdms::SourceReport* reader = readerOf(report, path);
  refreshDomainConfig(path.c_str(), content.c_str());
  if (reader == nullptr) {
    const std::string full = libraryPath(path);
    if (const kdms::SourceReport* byFullPath = full != path ? readerOf(report, full) : nullptr)
      return failure(err, "no source reads " + shown + "; give the path in full, as the " +
                              sourceName(byFullPath->kind) + " source reads it: " +
                              domainctl::quoted(shownPath(full)));
    return failure(err, "no source reads " + shown +
                            "; 'domainctl explain NAME' lists each source's file");
  }
  const std::string name = sourceName(reader->kind);
  if (haveContent) {
    const DocumentReport document = checkDocumentText(content);
    // Given as text, a document that lists no service is adopted: the
    // source then answers no name, which a file of it would never make so.
    if (document.stage == Stage::kNoService) {
      out << "the " << name << " source adopted the document of " << domainctl::quoted(contentFile)
          << " in place of " << shown << ", which lists no service: it answers no name now\n";
      return 0;
    }
    if (document.stage != Stage::kAdopted)
      return failure(err, "the " + name + " source keeps its document: " +
                              domainctl::quoted(contentFile) + " " + stageText(document.stage) +
                              "; 'domainctl check " + contentFile + "' tells why");
    out << "the " << name << " source adopted the document of " << domainctl::quoted(contentFile)
        << " in place of " << shown << '\n';
    return 0;
  }
  if (reader->fileStage != kdms::LoadStage::kAdopted)
    return failure(err, "the " + name + " source re-read " + shown + ", which does not load (" +
                            stageText(reader->fileStage) +
                            "), and keeps the document it had; 'domainctl explain NAME' tells more");
  out << "the " << name << " source re-read " << shown << '\n';
  return 0;
}

}  // namespace domainctl

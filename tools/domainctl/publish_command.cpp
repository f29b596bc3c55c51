#include "tools/domainctl/publish_command.h"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/domainctl/cache_publish.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/crypto_commands.h"
#include "tools/domainctl/document_check.h"
#include "tools/domainctl/shown_path.h"

namespace domainctl {

const char kPublishUsage[] =
    "  domainctl publish online|account-custom|account-region FILE [--key KEYFILE]\n"
    "                  [--force]       check FILE as 'check' does, then encrypt it into\n"
    "                                  the source's cache file, store its digest and\n"
    "                                  signal the source's event; --force publishes a\n"
    "                                  document the library would refuse; writers of\n"
    "                                  one cache file take turns, and each first puts\n"
    "                                  right what a killed one left\n";
const char kRepairUsage[] =
    "  domainctl repair online|account-custom|account-region\n"
    "                                  put right what a killed writer left of the\n"
    "                                  source's cache file (its FILE.publish-PID files,\n"
    "                                  a digest without its file), then signal the\n"
    "                                  source's event; fails when the file and its\n"
    "                                  digest still disagree (publish again then)\n";

int repairCommand(const Args& args, std::ostream& out, std::ostream& err) {
  Args positional;
  int code = 0;
  if (!OptionParser().readCall(args, positional, kRepairUsage, out, err, code)) return code;
  if (positional.size() != 1) return wrongCall(err, "repair takes one source", kRepairUsage);
  if (!isCacheKind(positional[0]))
    return wrongCall(err, "unknown source '" + positional[0] + "'", kRepairUsage);
  CacheTarget target;
  if (!cacheTargetOf(positional[0], target, err)) return 1;
  const std::string& cachePath = target.cachePath;
  CacheRepair found;
  if (!repairCacheFile(cachePath, target.event, found, err)) return 1;
  out << shownPath(cachePath) << ": ";
  if (found.completed) out << "a killed writer's publish completed; ";
  if (found.removed > 0) out << found.removed << " file(s) of killed writers removed; ";
  if (!found.present) {
    out << "no cache file\n";
    return 0;
  }
  if (!found.matches)
    return failure(err, "'" + shownPath(cachePath) +
                            "' does not match its stored digest; publish the document again");
  out << "the file and its digest agree\n";
  return 0;
}

int publishCommand(const Args& args, std::ostream& out, std::ostream& err) {
  Args positional;
  std::string keyFile;
  bool haveKey = false;
  bool force = false;
  int code = 0;
  if (!OptionParser()
           .value("--key", keyFile, haveKey, "--key takes one file", OptionParser::nonEmpty)
           .flag("--force", force)
           .readCall(args, positional, kPublishUsage, out, err, code))
    return code;
  if (positional.size() != 2 || positional[1].empty())
    return wrongCall(err, "publish takes a source and one file", kPublishUsage);
  const std::string& kind = positional[0];
  if (!isCacheKind(kind))
    return wrongCall(err, "unknown source '" + kind + "'", kPublishUsage);

  // What the source will make of it once decrypted, before anything is
  // written.
  if (!force) {
    const DocumentReport report = checkDocumentFile(positional[1], CheckSource::kDocument);
    if (report.stage != Stage::kAdopted) {
      err << "domainctl: '" << shownPath(positional[1]) << "' would be refused ("
          << stageText(report.stage) << "): " << report.refusal
          << "; nothing published ('domainctl check' tells more, --force publishes it anyway)\n";
      return 1;
    }
  }

  CacheTarget target;
  if (!cacheTargetOf(kind, target, err)) return 1;
  Args encrypt;
  if (haveKey) encrypt = {"--key", keyFile};
  encrypt.push_back(positional[1]);
  std::ostringstream content;
  if (runCryptoCommand("encrypt", encrypt, content, err) != 0) return 1;
  if (!publishCacheFile(target, content.str(), err)) return 1;
  out << shownPath(target.cachePath) << '\n';
  return 0;
}

}  // namespace domainctl

// KDomainConfigsView: what an operator asks first when a program goes to
// the wrong address, answered from a manager's chain: each source as
// built, its file and whether that file loads (and why not), and which
// source answers a name and why the ones before it passed. For the
// command-line host, which links it statically; the library does not
// export it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/document_load.h"
#include "core/domain_config_data.h"

namespace kdms {

class KDomainConfigsMgr;

// How a source met the name on the walk.
enum class Meeting {
  kNotWalked,   // before the walk's start, or after the answer
  kNotHeld,     // it holds no service of that name
  kOtherZones,  // it holds the service, not for the zone group
  kAnswers,
};

// Which of the library's sources a report is of.
enum class SourceKind {
  kAccountCustom,
  kAccountRegion,
  kGlobal,
  kOnline,
  kLocal,
  kBuiltIn,
  kOther,  // a source of a test's own
};

struct SourceReport {
  std::string className;
  SourceKind kind = SourceKind::kOther;
  bool accountSource = false;  // skipped by the local lookups
  std::string filePath;
  bool encrypted = false;
  int signatureMode = 0;  // 0 when not checked
  // Where its file stops, loaded afresh as the source loads it (only with
  // a file path).
  LoadStage fileStage = LoadStage::kMissing;
  std::string detail;  // why there is no file, when there is none
  size_t services = 0;
  std::vector<std::string> listening;
  // The online source: "OnlineConfigRequestParams" as its cache file was
  // named with when the chain was built, and as it reads now; the cache
  // file the current value names (the one writers write).
  std::string builtRequestParams;
  std::string currentRequestParams;
  std::string currentCachePath;
  Meeting meeting = Meeting::kNotWalked;
  std::vector<std::string> zoneGroups;  // of the name, when kOtherZones
  Meeting aliasMeeting = Meeting::kNotWalked;
  std::vector<std::string> aliasZoneGroups;
};

struct ChainReport {
  bool chainEnabled = true;
  std::string name;
  std::string zoneGroup;  // as asked for ("DEFAULT" for empty)
  std::string alias;      // empty: none
  bool aliasTried = false;
  std::string askedName;  // the name the answer is for (name or alias)
  std::vector<SourceReport> sources;
  int answering = -1;  // index into sources, -1: none
  DomainAddress address;
};

class KDomainConfigsView {
 public:
  // Walks `manager`'s chain as getDomain (or, with `local`, getLocalDomain)
  // would, under its change mutex (so nothing changes meanwhile), and
  // checks each source's file.
  static ChainReport explain(KDomainConfigsMgr& manager, const std::string& name,
                             const std::string& zoneGroup, bool local);
};

}  // namespace kdms

#include "tools/domainctl/setup_report.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/config_file_reader.h"
#include "core/list_split.h"
#include "platform/config_center/config_center.h"
#include "platform/files/whole_file.h"
#include "platform/handles/scoped_module.h"
#include "platform/paths/install_paths.h"
#include "platform/registry/registry_settings.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "service/address_text.h"
#include "service/domain_configs_mgr.h"
#include "sources/builtin_table.h"
#include "tools/domainctl/document_notes.h"
#include "tools/domainctl/json_error.h"
#include "tools/domainctl/key_file.h"
#include "tools/domainctl/shown_path.h"

namespace domainctl {
namespace {

// As the configuration center reads its settings: far above any real file.
constexpr size_t kSettingsLimit = 16u * 1024u * 1024u;

const char kNothingSet[] =
    "the configuration center sets nothing, which switches the chain off and leaves the "
    "built-in source without a document";

std::string quoted(const std::string& path) { return "'" + shownPath(path) + "'"; }

bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(systemPath(path), error);
}

bool isFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(systemPath(path), error);
}

// The folder of this program, in the library's form.
std::string ownFolder() {
  std::vector<WCHAR> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  const std::string path = kdms::wideToUtf8(WString(buffer.data(), length));
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool hasExport(HMODULE module, const char* first, const char* second) {
  return GetProcAddress(module, first) != nullptr || GetProcAddress(module, second) != nullptr;
}

// optionhub.dll as the configuration center's client loads it. True when
// it loads, so that its settings file counts.
bool checkCenter(const std::string& folder, std::vector<std::string>& problems) {
  const std::string path = folder + "\\optionhub.dll";
  if (!exists(path)) {
    problems.push_back("optionhub.dll is missing from the program folder, so every switch reads "
                       "as on and every value as empty; copy the configuration center's "
                       "optionhub.dll to " + quoted(folder));
    return false;
  }
  // Freed again at once: the library's own client keeps it loaded.
  kdms::ScopedModule module(LoadLibraryW(kdms::utf8ToWide(path).c_str()));
  if (!module.isValid()) {
    problems.push_back(quoted(path) + " does not load (error " + std::to_string(GetLastError()) +
                       "), so every switch reads as on and every value as empty; replace it with "
                       "the configuration center's optionhub.dll for this system");
    return false;
  }
  const struct {
    const char* first;
    const char* second;
    const char* effect;
  } exports[] = {
      {"configSupport", "support", "every switch reads as on"},
      {"configValue", "value", "every value reads as empty"},
      {"configBoolValue", "boolValue", "every true-or-false value reads as true"},
  };
  for (const auto& wanted : exports)
    if (!hasExport(module.get(), wanted.first, wanted.second))
      problems.push_back(quoted(path) + " exports neither " + wanted.first + " nor " +
                         wanted.second + ", so " + wanted.effect +
                         "; replace it with the configuration center's optionhub.dll");
  return true;
}

// Each switch and value of the settings that the configuration center
// reads other than as written.
void checkEntries(const Json::Value& root, std::vector<std::string>& problems) {
  const Json::Value& switches = root["switches"];
  if (!switches.isNull() && !switches.isObject()) {
    problems.push_back("\"switches\" of the settings is " + jsonKindOf(switches) +
                       ", so no switch is on; write it as {\"Key\": true, ...}");
  } else {
    for (auto it = switches.begin(); it != switches.end(); ++it)
      if (!it->isBool())
        problems.push_back("switches." + it.name() + " is " + jsonKindOf(*it) +
                           ", which reads as off; write true or false");
  }
  const Json::Value& values = root["values"];
  if (!values.isNull() && !values.isObject()) {
    problems.push_back("\"values\" of the settings is " + jsonKindOf(values) +
                       ", so no value is set; write it as {\"Section\": {\"name\": ...}, ...}");
    return;
  }
  for (auto section = values.begin(); section != values.end(); ++section) {
    if (!section->isObject()) {
      problems.push_back("values." + section.name() + " is " + jsonKindOf(*section) +
                         ", so none of its values is set; write it as {\"name\": ...}");
      continue;
    }
    for (auto it = section->begin(); it != section->end(); ++it)
      if (it->isArray() || it->isObject())
        problems.push_back("values." + section.name() + "." + it.name() + " is " +
                           jsonKindOf(*it) + ", which reads as empty; write it as a text");
  }
}

// optionhub.json beside optionhub.dll, read as the configuration center
// reads it.
void checkSettings(const std::string& folder, std::vector<std::string>& problems) {
  const std::string path = folder + "\\optionhub.json";
  if (!exists(path)) {
    problems.push_back("optionhub.json is missing from the program folder: " +
                       std::string(kNothingSet) + "; copy the shipped optionhub.json to " +
                       quoted(folder));
    return;
  }
  std::string text;
  if (isFolder(path) || !kdms::readWholeFile(kdms::utf8ToWide(path), kSettingsLimit, text)) {
    problems.push_back(quoted(path) + (isFolder(path) ? " is a folder" : " cannot be read") +
                       ": " + kNothingSet +
                       "; put the settings file there, readable by the users of the suite");
    return;
  }
  const std::string syntax = jsonSyntaxError(text);
  if (!syntax.empty()) {
    problems.push_back(quoted(path) + " does not parse (" + syntax + "): " + kNothingSet +
                       "; mend it, or copy the shipped settings over it");
    return;
  }
  Json::Value root;
  Json::Reader().parse(text, root, false);
  if (!root.isObject()) {
    problems.push_back(quoted(path) + " holds " + jsonKindOf(root) + ", not an object: " +
                       kNothingSet + "; copy the shipped settings over it");
    return;
  }
  checkEntries(root, problems);
}

std::string valueOf(const char* section, const char* name) {
  return kdms::wideToUtf8(kdms::queryConfigValue(section, name));
}

std::string settingName(const char* section, const char* name) {
  return std::string("values.") + section + "." + name;
}

// Why a source configured by a URL list is left out, or empty.
std::string urlListMissing(const char* section, const char* what) {
  const std::string raw = valueOf(section, "value");
  const std::string setting = settingName(section, "value");
  if (raw.empty())
    return setting + " is not set; set it to " + what + " to bring it in";
  if (kdms::splitList(raw).empty())
    return setting + " '" + raw + "' lists no URL; set it to " + what + " to bring it in";
  return std::string();
}

std::string globalMissing() {
  const std::string raw = valueOf("DomainMgrGlobalAccountDomainUrl", "value");
  const std::string setting = settingName("DomainMgrGlobalAccountDomainUrl", "value");
  if (raw.empty())
    return setting + " is not set; set it to the global account service's URL to bring it "
           "in";
  const kdms::DomainService service = kdms::makeServiceFromUrl("account", raw);
  if (service.name.empty() || service.servings.empty())
    return setting + " '" + raw + "' is no URL (scheme://host[:port][/path] expected); write a "
           "whole URL to bring it in";
  return std::string();
}

std::string localMissing() {
  const std::string raw = valueOf("DomainCfgLocalCustomPath", "url");
  const std::string setting = settingName("DomainCfgLocalCustomPath", "url");
  if (raw.empty())
    return setting + " is not set; name the local document's file (below the program folder) "
           "in it to bring it in";
  const std::vector<std::string> pieces = kdms::splitList(raw);
  if (pieces.empty()) return setting + " '" + raw + "' names no file; name the local document's file";
  const std::string folder = kdms::wideToUtf8(kdms::findInstallRoot());
  for (const std::string& piece : pieces)
    if (!folder.empty() && kdms::configFileOpens(folder + "/" + piece))
      return "the first file " + setting + " names that opens does not load (the local files "
             "below tell why); mend it";
  return "no file " + setting + " names opens (the local files below tell which); put the "
         "document there";
}

std::string builtInMissing() {
  const std::string key = valueOf("DomainCfgLocal", "resKey");
  const std::string setting = settingName("DomainCfgLocal", "resKey");
  std::string known;
  for (size_t i = 0; i < kdms::kBuiltInTables.count; ++i) {
    const kdms::BuiltInText& name = kdms::kBuiltInTables.tables[i].key;
    known += (known.empty() ? "" : ", ") + std::string(name.data, name.size);
  }
  if (key.empty())
    return setting + " is not set; set it to a compiled-in document (" + known +
           ") to bring it in";
  const kdms::BuiltInTable* table = kdms::findBuiltInTable(kdms::kBuiltInTables, key);
  if (table != nullptr && !table->parsed)
    return setting + " '" + key + "' names a compiled-in document the parser refuses; name "
           "another of " + known;
  return setting + " '" + key + "' names no compiled-in document; name one of " + known;
}

// Why the chain holds only the built-in source.
std::string gateClosed() {
  if (!kdms::queryConfigSupport("DomainMgrUsingNewConfigMgr"))
    return "switches.DomainMgrUsingNewConfigMgr is off, so only the built-in source is built; "
           "turn it on in the settings to bring in the others";
  return "the registry value DisableDomainConfigsMgr below the manager's key switches the chain "
         "off (AllowDisableDomainCfgMgrByFpccomb is on), so only the built-in source is built; "
         "delete it to bring in the others";
}

}  // namespace

const char* sourceName(kdms::SourceKind kind) {
  switch (kind) {
    case kdms::SourceKind::kAccountCustom:
      return "account-custom";
    case kdms::SourceKind::kAccountRegion:
      return "account-region";
    case kdms::SourceKind::kGlobal:
      return "global";
    case kdms::SourceKind::kOnline:
      return "online";
    case kdms::SourceKind::kLocal:
      return "local";
    case kdms::SourceKind::kBuiltIn:
      return "built-in";
    case kdms::SourceKind::kOther:
      break;
  }
  return "other";
}

SetupReport checkSetup(const kdms::ChainReport& chain) {
  SetupReport report;
  report.programFolder = kdms::wideToUtf8(kdms::findInstallRoot());
  if (report.programFolder.empty()) {
    report.problems.push_back(
        "no program folder is known: there is no brq.dll beside domainctl in " +
        quoted(ownFolder()) + ", and no InstallRoot or LocationRoot registry value names one; "
        "put the suite's brq.dll there");
  } else if (checkCenter(report.programFolder, report.problems)) {
    checkSettings(report.programFolder, report.problems);
  }

  bool encrypted = false;
  std::vector<kdms::SourceKind> built;
  for (const kdms::SourceReport& source : chain.sources) {
    built.push_back(source.kind);
    encrypted = encrypted || source.encrypted;
  }
  const std::string keyProblem = encrypted ? libraryKeyProblem() : std::string();
  if (!keyProblem.empty())
    report.problems.push_back("no encrypted file can be read: " + keyProblem);

  const auto absent = [&built](kdms::SourceKind kind) {
    return std::find(built.begin(), built.end(), kind) == built.end();
  };
  const auto leave = [&report](kdms::SourceKind kind, const std::string& why) {
    if (!why.empty()) report.leftOut.push_back(std::string(sourceName(kind)) + ": " + why);
  };
  if (!chain.chainEnabled) {
    report.leftOut.push_back("account-custom, account-region, global, online and local: " +
                             gateClosed());
  } else {
    if (absent(kdms::SourceKind::kAccountCustom))
      leave(kdms::SourceKind::kAccountCustom,
            urlListMissing("AccountCustomDomainCfgUrl", "the account custom documents' URLs"));
    if (absent(kdms::SourceKind::kAccountRegion))
      leave(kdms::SourceKind::kAccountRegion,
            urlListMissing("AccountRegionDomainCfgUrl", "the account region documents' URLs"));
    if (absent(kdms::SourceKind::kGlobal)) leave(kdms::SourceKind::kGlobal, globalMissing());
    if (absent(kdms::SourceKind::kOnline))
      leave(kdms::SourceKind::kOnline, urlListMissing("DomainCfgUrl", "the online documents' URLs"));
    if (absent(kdms::SourceKind::kLocal)) leave(kdms::SourceKind::kLocal, localMissing());
  }
  if (absent(kdms::SourceKind::kBuiltIn)) leave(kdms::SourceKind::kBuiltIn, builtInMissing());
  return report;
}

}  // namespace domainctl

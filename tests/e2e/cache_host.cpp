#include "tests/e2e/cache_host.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/crypto_fixtures.h"
#include "tests/support/host.h"

namespace e2e {
namespace {

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char kManagerKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string settingsFor(const CacheUrls& urls) {
  std::string values = "\"DomainCfgLocal\": {\"resKey\": \"domain_cn\"}, "
                       "\"GetWinSpecialFoldersFromReg\": {\"support\": true}";
  const std::pair<const char*, const std::string*> lists[] = {
      {"DomainCfgUrl", &urls.online},
      {"AccountCustomDomainCfgUrl", &urls.custom},
      {"AccountRegionDomainCfgUrl", &urls.region},
      {"DomainMgrGlobalAccountDomainUrl", &urls.global}};
  for (const auto& list : lists)
    if (!list.second->empty())
      values += ", " + quoted(list.first) + ": {\"value\": " + quoted(*list.second) + "}";
  return "{\"switches\": {\"DomainMgrUsingNewConfigMgr\": true, \"DomainCfgVerifySignature\": "
         "true}, \"values\": {" +
         values + "}}";
}

// The user's application-data folder as the registry holds it.
std::string windowsForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

CacheHost::CacheHost(const CacheUrls& urls)
    : objectDir_("DOMAINSVC_OBJECT_DIR", objects_.file("objects")) {
  testsupport::addDevelopmentKey(folder_);
  configure(urls);
  // On Windows this is the system's registry, outside the keys the sandbox
  // clears: the old value is put back at the end.
  const testsupport::ProcessResult old =
      folder_.domainctl({"reg", "get", "HKCU", kShellFolders, "AppData"});
  hadAppData_ = old.exitCode == 0;
  savedAppData_ = old.out;
  if (!savedAppData_.empty() && savedAppData_.back() == '\n') savedAppData_.pop_back();
  const testsupport::ProcessResult set = folder_.domainctl(
      {"reg", "set", "HKCU", kShellFolders, "AppData", windowsForm(appData_.path())});
  EXPECT_EQ(set.exitCode, 0) << set.err;
}

CacheHost::~CacheHost() {
  if (hadAppData_)
    folder_.domainctl({"reg", "set", "HKCU", kShellFolders, "AppData", savedAppData_,
                       "--type", "REG_EXPAND_SZ"});
  else
    folder_.domainctl({"reg", "delete", "HKCU", kShellFolders, "AppData"});
}

void CacheHost::configure(const CacheUrls& urls) { folder_.writeSettings(settingsFor(urls)); }

std::string CacheHost::document(
    const std::string& file,
    const std::vector<std::pair<std::string, std::string>>& services) const {
  std::string json = "{\"services\": [";
  for (size_t i = 0; i < services.size(); ++i) {
    json += (i ? ", " : "") + std::string("{\"name\": ") + quoted(services[i].first) +
            ", \"servings\": [{\"zoneGroup\": \"DEFAULT\", \"addresses\": {\"ROOT\": "
            "{\"scheme\": \"https\", \"host\": " +
            quoted(services[i].second) + "}}}]}";
  }
  json += "]}";
  const std::string path = documents_.file(file);
  testsupport::writeFile(path, json);
  return path;
}

std::string CacheHost::publish(const std::string& kind, const std::string& file,
                               const std::vector<std::string>& extra) const {
  std::vector<std::string> args = {"publish", kind, file};
  args.insert(args.end(), extra.begin(), extra.end());
  const testsupport::ProcessResult result = folder_.domainctl(args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  if (result.exitCode != 0 || result.out.empty()) return std::string();
  return windowsForm(result.out.substr(0, result.out.size() - 1));
}

std::string CacheHost::encrypt(const std::string& file) const {
  const testsupport::ProcessResult result = folder_.domainctl({"encrypt", file});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

void CacheHost::placeCache(const std::string& path, const std::string& content,
                           const std::string& digest, const char* event) const {
  // The file before its digest: callers change the file to one the old
  // digest does not match, so a host reading between the two writes (the
  // follow-up of an earlier signal) sees a mismatch, as it does after both.
  const std::string file = systemPath(path);
  std::filesystem::create_directories(
      std::filesystem::u8path(file.substr(0, file.find_last_of("\\/"))));
  testsupport::writeFile(file, content);
  setManagerValue("CfgSign\\" + path.substr(path.find_last_of('\\') + 1), digest);
  const testsupport::ProcessResult result = folder_.domainctl({"event", "signal", event});
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

void CacheHost::setManagerValue(const std::string& subkeyAndName, const std::string& data) const {
  std::string key = kManagerKey;
  std::string name = subkeyAndName;
  const size_t slash = subkeyAndName.find_last_of('\\');
  if (slash != std::string::npos) {
    key += "\\" + subkeyAndName.substr(0, slash);
    name = subkeyAndName.substr(slash + 1);
  }
  const testsupport::ProcessResult result =
      folder_.domainctl({"reg", "set", "HKCU", key, name, data});
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

std::unique_ptr<testsupport::LineProcess> CacheHost::watch(const std::vector<std::string>& names,
                                                           int count, int seconds) const {
  std::vector<std::string> argv = {folder_.file(testsupport::exe("domainctl")), "watch", "--count",
                                   std::to_string(count), "--for", std::to_string(seconds)};
  argv.insert(argv.end(), names.begin(), names.end());
  auto process = std::make_unique<testsupport::LineProcess>(argv);
  EXPECT_TRUE(process->started());
  return process;
}

std::unique_ptr<testsupport::LineProcess> CacheHost::listenerHost(
    const std::vector<std::string>& args) {
  const std::string probe = folder_.file(testsupport::exe("listener_host_probe"));
  testsupport::copyFile(DSVC_LISTENER_HOST_PROBE, probe);
  std::vector<std::string> argv = {probe};
  argv.insert(argv.end(), args.begin(), args.end());
  auto process = std::make_unique<testsupport::LineProcess>(argv);
  EXPECT_TRUE(process->started());
  return process;
}

std::string CacheHost::domainFolder() const {
  return windowsForm(appData_.path()) + "\\Veltrano\\dazidu6\\domain";
}

}  // namespace e2e

#include "sources/online_domain_config.h"

#include "core/list_split.h"
#include "platform/config_center/config_center.h"
#include "platform/registry/registry_settings.h"
#include "platform/text/text_convert.h"

namespace kdms {
namespace {

std::vector<std::string> configuredUrls() {
  return splitList(wideToUtf8(queryConfigValue("DomainCfgUrl", "value")));
}

std::vector<std::string> appendedTo(const std::vector<std::string>& list, const std::string& params) {
  std::vector<std::string> appended;
  appended.reserve(list.size());
  for (const std::string& element : list) appended.push_back(element + params);
  return appended;
}

}  // namespace

std::string currentRequestParams() { return readDomainMgrValue("OnlineConfigRequestParams", ""); }

KOnlineDomainConfig::~KOnlineDomainConfig() { stopListening(); }

std::vector<std::string> KOnlineDomainConfig::appendRequestParams(
    const std::vector<std::string>& list) {
  // Nothing to append to: the registry is not opened for it, which in a
  // program folder without URLs is the first lookup's only registry read.
  if (list.empty()) return {};
  return appendedTo(list, currentRequestParams());
}

std::vector<std::string> KOnlineDomainConfig::requestUrls() {
  return appendRequestParams(configuredUrls());
}

std::vector<std::string> KOnlineDomainConfig::configuredRequestParams() {
  return appendRequestParams(requestUrls());
}

bool KOnlineDomainConfig::init() { return initWithUrls(configuredUrls()); }

bool KOnlineDomainConfig::initWithUrls(const std::vector<std::string>& urls) {
  const std::vector<std::string> once = appendRequestParams(urls);
  if (once.empty()) return false;
  // Armed before the first load, so that a change during it is not lost;
  // the manager holds back what a callback asks of the source until it is
  // linked. The writers hash each URL with the parameters appended twice;
  // the same name must come out here.
  startListening();
  builtRequestParams_ = currentRequestParams();
  setRequestParams(appendedTo(once, builtRequestParams_));
  return true;
}

}  // namespace kdms

#include "core/domain_config_base.h"

#include <utility>

#include "core/config_parser.h"
#include "core/config_path.h"
#include "platform/config_center/config_center.h"

namespace kdms {

KDomainConfigBase::KDomainConfigBase(KDomainConfigsMgr* manager) : manager_(manager) {}

KDomainConfigBase::~KDomainConfigBase() { delete next_; }

DomainService KDomainConfigBase::getDomain(const std::string& name,
                                           const std::string& zoneGroup) {
  auto found = configData_.find(name);
  if (found != configData_.end() && found->second.servings.count(zoneGroup) != 0)
    return found->second;
  if (next_ != nullptr) return next_->getDomain(name, zoneGroup);
  return DomainService();
}

bool KDomainConfigBase::refreshConfig(const std::string& path, const std::string& content) {
  if (!equalsIgnoringAsciiCase(filePath_, path))
    return next_ != nullptr && next_->refreshConfig(path, content);
  if (content.empty()) return loadConfigFile(filePath_, encrypted_);
  return parseConfigText(content);
}

void KDomainConfigBase::clearConfig() {
  if (!configData_.empty()) setConfigData(DomainConfigData());
}

bool KDomainConfigBase::keepEmptyScheme() const { return false; }

bool KDomainConfigBase::verifySignature() const {
  static const bool enabled = queryConfigSupport("DomainCfgVerifySignature");
  return enabled;
}

SignatureInfo KDomainConfigBase::signatureInfo() const { return SignatureInfo(); }

std::string KDomainConfigBase::changeEventName() const { return std::string(); }

bool KDomainConfigBase::reloadConfig() { return loadConfigFile(filePath_, encrypted_); }

bool KDomainConfigBase::loadConfigFile(const std::string& path, bool encrypted) {
  encrypted_ = encrypted;
  filePath_ = normalizeConfigPath(path);
  if (filePath_.empty()) {
    setConfigData(DomainConfigData());
    return true;
  }
  DomainConfigData document;
  const bool keepEmpty = keepEmptyScheme();
  const SignatureInfo info = signatureInfo();
  const bool verify = verifySignature();
  if (!KDomainConfigParser().parseFile(path, encrypted, verify, info, keepEmpty, document))
    return false;
  setConfigData(std::move(document));
  return true;
}

void KDomainConfigBase::setNext(KDomainConfigBase* source) {
  if (source == this || source == next_) return;
  delete next_;
  next_ = source;
}

void KDomainConfigBase::setConfigData(DomainConfigData document) {
  configData_ = std::move(document);
}

bool KDomainConfigBase::parseConfigText(const std::string& text) {
  DomainConfigData document;
  if (!KDomainConfigParser().parseText(text, keepEmptyScheme(), document)) return false;
  setConfigData(std::move(document));
  return true;
}

}  // namespace kdms

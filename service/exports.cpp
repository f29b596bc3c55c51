// The library's exported functions. Nothing may escape them: every failure
// inside, even memory exhaustion, becomes a null result or no effect.
#define DOMAIN_SERVICE_BUILDING
#include "domain_service.h"

#include <cstring>
#include <string>

#include "service/address_text.h"
#include "service/domain_configs_mgr.h"

namespace {

using kdms::DomainAddress;
using kdms::KDomainConfigsMgr;

enum class Walk { kWhole, kLocal };
enum class Answer { kUrl, kHost };

// Zero-filled, room for the NUL; released only by releaseCharArray.
char* newText(const std::string& text) {
  if (text.empty()) return nullptr;
  char* out = new char[text.size() + 1]();
  std::memcpy(out, text.data(), text.size());
  return out;
}

char* lookUp(const char* name, Walk walk, Answer answer) {
  if (name == nullptr) return nullptr;
  try {
    KDomainConfigsMgr* manager = KDomainConfigsMgr::instance();
    if (manager == nullptr) return nullptr;
    const DomainAddress address = walk == Walk::kWhole ? manager->getDomain(name, "")
                                                       : manager->getLocalDomain(name, "");
    // The host comes from the composed URL, so a host holding "/" or ":"
    // is cut there just as callers parsing the URL would cut it.
    std::string url = kdms::composeUrl(address);
    return newText(answer == Answer::kUrl ? url : kdms::extractHost(url));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

char* getDomainHost(const char* name) { return lookUp(name, Walk::kWhole, Answer::kHost); }

char* getDomainUrl(const char* name) { return lookUp(name, Walk::kWhole, Answer::kUrl); }

char* getLocalDomainHost(const char* name) { return lookUp(name, Walk::kLocal, Answer::kHost); }

char* getLocalDomainUrl(const char* name) { return lookUp(name, Walk::kLocal, Answer::kUrl); }

void refreshDomainConfig(const char* path, const char* content) {
  try {
    KDomainConfigsMgr* manager = KDomainConfigsMgr::instance();
    if (manager == nullptr) return;
    manager->refresh(path != nullptr ? path : "", content != nullptr ? content : "");
  } catch (...) {
  }
}

void releaseCharArray(char* text) { delete[] text; }

void updateAccountDomainConfig() {
  try {
    KDomainConfigsMgr* manager = KDomainConfigsMgr::instance();
    if (manager != nullptr) manager->updateAccount();
  } catch (...) {
  }
}

}  // extern "C"

// The library's exported functions. Nothing may escape them: every failure
// inside, even memory exhaustion, becomes a null result or no effect.
#define DOMAIN_SERVICE_BUILDING
#include "domain_service.h"

#include <cstring>
#include <string>
#include <string_view>

#include "service/address_text.h"
#include "service/domain_configs_mgr.h"

namespace {

using kdms::DomainAddress;
using kdms::KDomainConfigsMgr;
using Walk = KDomainConfigsMgr::Walk;

enum class Answer { kUrl, kHost };

// The answer written straight into its one allocation, with room for the
// NUL and nothing after it but zeros; released only by releaseCharArray. The host is taken from the
// composed URL, so a host holding "/" or ":" is cut there just as callers
// parsing the URL would cut it.
char* newAnswer(const DomainAddress& address, Answer answer) {
  const size_t size = kdms::composedUrlSize(address);
  if (size == 0) return nullptr;
  char* text = new char[size + 1];
  kdms::writeComposedUrl(address, text);
  text[size] = '\0';
  if (answer == Answer::kUrl) return text;
  const std::string_view host = kdms::hostOfUrl(std::string_view(text, size));
  if (host.empty()) {
    delete[] text;
    return nullptr;
  }
  std::memmove(text, host.data(), host.size());
  std::memset(text + host.size(), 0, size + 1 - host.size());
  return text;
}

char* lookUp(const char* name, Walk walk, Answer answer) {
  if (name == nullptr) return nullptr;
  try {
    KDomainConfigsMgr* manager = KDomainConfigsMgr::instance();
    if (manager == nullptr) return nullptr;
    return manager->useDomain(walk, name, std::string(), [answer](const DomainAddress* address) {
      return address != nullptr ? newAnswer(*address, answer) : nullptr;
    });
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

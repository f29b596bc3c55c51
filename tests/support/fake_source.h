// A source whose document the test sets, with a file path it claims to
// read, for chain tests that need no real file or configuration.
#pragma once

#include <string>
#include <utility>

#include "core/domain_config_base.h"

namespace testsupport {

// A one-serving document entry.
inline kdms::DomainService service(const std::string& name, const std::string& zoneGroup,
                                   const std::string& host) {
  kdms::DomainService s;
  s.name = name;
  kdms::DomainAddress address;
  address.scheme = "https";
  address.host = host;
  s.servings.emplace(zoneGroup, address);
  return s;
}

class FakeSource : public kdms::KDomainConfigBase {
 public:
  explicit FakeSource(kdms::DomainConfigData document = {}, bool initResult = true,
                      int* deletions = nullptr)
      : KDomainConfigBase(nullptr),
        document_(std::move(document)),
        initResult_(initResult),
        deletions_(deletions) {}
  ~FakeSource() override {
    if (deletions_ != nullptr) ++*deletions_;
  }

  bool init() override {
    setConfigData(document_);
    return initResult_;
  }
  std::string className() const override { return "FakeSource"; }

  // Records `path` as the source's file without reading anything there,
  // so that refreshes with content can reach the source.
  FakeSource* claiming(const std::string& path) {
    loadConfigFile(path, false);
    return this;
  }

  FakeSource* with(kdms::DomainService s) {
    document_[s.name] = std::move(s);
    return this;
  }

 private:
  kdms::DomainConfigData document_;
  bool initResult_;
  int* deletions_;
};

}  // namespace testsupport

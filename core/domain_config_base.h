// KDomainConfigBase: one configuration source of the manager's chain. A
// source holds one document and owns the source behind it; lookups and
// refreshes walk the chain front to back until a source can answer.
//
// No lock of its own: after construction every call runs under the
// manager's mutex.
#pragma once

#include <string>

#include "core/domain_config_data.h"
#include "integrity/signature_info.h"

namespace kdms {

class KDomainConfigsMgr;

class KDomainConfigBase {
 public:
  explicit KDomainConfigBase(KDomainConfigsMgr* manager);
  // Deletes the rest of the chain behind this source.
  virtual ~KDomainConfigBase();

  KDomainConfigBase(const KDomainConfigBase&) = delete;
  KDomainConfigBase& operator=(const KDomainConfigBase&) = delete;

  // Obtains the document when the manager creates the source; false makes
  // the manager discard the source.
  virtual bool init() = 0;

  // The whole service (a copy) from the first source of the chain, from this
  // one on, that holds `name` with a serving for `zoneGroup`; else the empty
  // service. `zoneGroup` is used as given.
  virtual DomainService getDomain(const std::string& name, const std::string& zoneGroup);

  // Hands the request to the first source whose file path equals `path`
  // (ASCII case ignored). That source adopts `content` when it parses (no
  // signature check or decryption; an empty "services" array is adopted),
  // or re-reads its file through loadConfigFile when `content` is empty.
  // True when a document was adopted; a later source with the same path is
  // never asked.
  virtual bool refreshConfig(const std::string& path, const std::string& content);

  virtual std::string className() const = 0;

  // Empties the document, if it holds anything.
  virtual void clearConfig();

  // Passed to the parser: false gives an address without scheme "https".
  virtual bool keepEmptyScheme() const;

  // The process-wide "DomainCfgVerifySignature" switch, read once.
  virtual bool verifySignature() const;

  virtual SignatureInfo signatureInfo() const;

  // The named event the source listens to; empty for none.
  virtual std::string changeEventName() const;

  // Re-reads the current file with the stored encryption flag.
  virtual bool reloadConfig();

  // Links `source` behind this one, deleting the old successor and the
  // chain behind it. Linking the current successor, or this source itself,
  // changes nothing.
  void setNext(KDomainConfigBase* source);
  KDomainConfigBase* next() const { return next_; }

  // The only way a source's document changes.
  void setConfigData(DomainConfigData document);
  const DomainConfigData& configData() const { return configData_; }

  // Records `path` (normalized) and `encrypted` as the source's file, then
  // reads it with the source's signature settings and adopts the document
  // only when it parses and holds a service; otherwise the previous
  // document stays while the new path is kept for a later retry. An empty
  // path empties the document and succeeds. The file is opened by `path`
  // as given, not by its normalized form.
  bool loadConfigFile(const std::string& path, bool encrypted);

  // Parses a document text into a fresh document and adopts it on success.
  // No signature check or decryption; an empty "services" array is adopted.
  bool parseConfigText(const std::string& text);

  const std::string& filePath() const { return filePath_; }
  bool encrypted() const { return encrypted_; }

 protected:
  KDomainConfigsMgr* manager() const { return manager_; }

 private:
  KDomainConfigsMgr* manager_;
  KDomainConfigBase* next_ = nullptr;
  bool encrypted_ = false;
  std::string filePath_;
  DomainConfigData configData_;
};

}  // namespace kdms

// KOnlineDomainConfigBase: the base of the sources whose document is a
// cache file another process of the suite downloads and writes (the online
// source and the two account sources). The file's path follows from a list
// of request parameters; the file is read encrypted, checked against the
// digest the writer stores in the registry, and re-read whenever the
// writer signals the source's named event. The library never writes it.
#pragma once

#include <string>
#include <vector>

#include "core/domain_config_base.h"

namespace kdms {

// Events the suite's writers signal.
extern const char kOnlineCacheChangedEvent[];   // the online cache was rewritten
extern const char kAccountCacheChangedEvent[];  // an account cache was rewritten
extern const char kAccountChangedEvent[];       // the signed-in account changed

// The cache file for request parameters concatenated into `text`:
// <application-data folder>\Veltrano\dazidu6\domain\domain_<md5 of text>.cfg,
// normalized. Empty for an empty text or when the folder is unknown.
std::string cacheFilePathFor(const std::string& text);
// The same for a list, its elements concatenated with nothing between.
std::string cacheFilePathFor(const std::vector<std::string>& list);

// The registry value holding the expected digest of the cache file at
// `path`: "CfgSign/" followed by the text after its last "\" or "/".
std::string cacheDigestValueName(const std::string& path);

// What a cache-backed source does with the cache file at `path`: checks it
// against the digest stored under cacheDigestValueName(path) (read now)
// while signatures are verified, and decrypts it. A source's filePolicy()
// for its cache file is this one.
FilePolicy cacheFilePolicy(const std::string& path);

class KOnlineDomainConfigBase : public KDomainConfigBase {
 public:
  using KDomainConfigBase::KDomainConfigBase;
  // Stops every listener before the fields they could reach go.
  ~KOnlineDomainConfigBase() override;

  // Empties the request parameters (and so the cache path and file path),
  // then the document.
  void clearConfig() override;
  // A digest check against the value the writer stored for the current
  // cache file, read anew at every load (empty when none is stored).
  SignatureInfo signatureInfo() const override;

  // Adopts `list` and loads its cache file (encrypted); an empty list
  // empties the document. The same list as now changes nothing, so the
  // file is not read again.
  virtual void setRequestParams(const std::vector<std::string>& list);
  // The cache file path of `list`; empty for an empty list or text.
  virtual std::string cachePathFor(const std::vector<std::string>& list) const;

  const std::string& cachePath() const { return cachePath_; }
  const std::vector<std::string>& requestParams() const { return requestParams_; }

 private:
  std::string cachePath_;
  std::vector<std::string> requestParams_;
};

}  // namespace kdms

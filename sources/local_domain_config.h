// KLocalDomainConfig: a document installed with the suite's programs. The
// configuration center's "DomainCfgLocalCustomPath"/"url" names one or more
// files (comma-separated, below the program folder); the first that opens
// is served, signed (its last 512 hexadecimal characters) and, unless
// "DomainCfgLocalCustomNoCrypt" is on, encrypted. It stands between the
// downloaded documents and the compiled-in one, and changes only when a
// refresh names its file.
#pragma once

#include <string>
#include <vector>

#include "core/domain_config_base.h"

namespace kdms {

class KLocalDomainConfig : public KDomainConfigBase {
 public:
  using KDomainConfigBase::KDomainConfigBase;

  // Collects the candidates and loads the first. False (the manager then
  // drops the source) when none opens or the first fails to load; later
  // candidates are never tried.
  bool init() override;
  std::string className() const override { return "KLocalDomainConfig"; }
  SignatureInfo signatureInfo() const override;

  // What the local source does with a file it reads: checks its embedded
  // signature while signatures are verified, and decrypts it unless
  // "DomainCfgLocalCustomNoCrypt" is on. An instance's filePolicy() is
  // this one.
  static FilePolicy localFilePolicy();

 private:
  // A configured file that opened.
  struct Candidate {
    bool encrypted = false;
    std::string path;  // program folder, "/", the configured piece
  };

  // Fills localCandidates_ in configured order; true when any file opened.
  bool collectLocalFiles();

  std::vector<Candidate> localCandidates_;
};

}  // namespace kdms

// What a source's change callbacks may ask of the object that owns its
// chain. They run on thread-pool threads and reach the chain only through
// these calls, each made under the owner's change lock.
#pragma once

namespace kdms {

class KDomainConfigBase;

class KConfigChainOwner {
 public:
  // Under the owner's change lock, reads the file path `source` holds now and
  // hands a re-read of that path (normalized) to the chain from its head,
  // so that the first source reading that file reloads it. Nothing for an
  // empty path.
  virtual void refreshSourceFile(const KDomainConfigBase& source) = 0;
  // Makes the account sources re-read the signed-in user's parameters.
  virtual void updateAccount() = 0;
  // As refreshSourceFile for each account source. Both listen to one
  // event, and the first listener to take it resets it, so the other may
  // never see it: one firing re-reads the files of both. The account
  // sources follow the signed-in user first, as updateAccount does: a
  // sign-in whose own signal another program reset away is followed at
  // the next signal of the account files.
  virtual void refreshAccountFiles() = 0;
  // The follow-ups of the two refreshes: the same, but a source re-reads
  // its file only when it moved since its last load. checkAccountFiles is
  // also the account update's follow-up: a new user's file published
  // while the update read it, its signal lost, is still read.
  virtual void checkSourceFile(const KDomainConfigBase& source) = 0;
  virtual void checkAccountFiles() = 0;

 protected:
  ~KConfigChainOwner() = default;
};

}  // namespace kdms

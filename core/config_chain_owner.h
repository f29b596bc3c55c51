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
  // The follow-up of every listener, a short while after a signal it
  // handled: the account sources follow the signed-in user, then every
  // source that listens for changes re-reads its file if it moved since
  // its last load. Every file, not only the listener's own: the signal of
  // another source may have been reset away by another program while this
  // one's waits were being armed again.
  virtual void checkListenedFiles() = 0;

 protected:
  ~KConfigChainOwner() = default;
};

}  // namespace kdms

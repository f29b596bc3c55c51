// KDomainConfigBase: one configuration source of the manager's chain. A
// source holds one document and owns the source behind it; lookups and
// refreshes walk the chain front to back until a source can answer.
//
// No lock of its own. Once in a chain, lookups (getDomain, findServing)
// run under the manager's shared section, and every other call under its
// change lock; a change stages the new document (stageConfigChanges), which
// the manager commits in a short exclusive section, so a lookup never
// waits for a read or a parse. A source may listen to named events; their
// callbacks run on pool threads and reach the chain only through its
// owner's locked calls (KConfigChainOwner).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/config_chain_owner.h"
#include "core/document_load.h"
#include "core/domain_config_data.h"
#include "core/file_stamp.h"
#include "integrity/signature_info.h"
#include "platform/events/event_listener.h"

namespace kdms {

// "__#_BRQLITE_DOMAIN_CONFIG_MUTEX_KEY_#__" followed by this process's id
// in decimal; empty when the id is 0. Computed once per process. While a
// mutex of that name exists, no source of this process starts listening.
const std::string& listenerMutexName();

// The process-wide "DomainCfgVerifySignature" switch, read once: whether
// sources check their files' signatures and digests.
bool signatureVerificationOn();

class KDomainConfigBase {
 public:
  // `owner` (not owned; may be null) is what the change callbacks call.
  explicit KDomainConfigBase(KConfigChainOwner* owner);
  // Stops every listener (waiting for a callback that runs on another
  // thread) and deletes it, then deletes the rest of the chain behind this
  // source.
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
  // The serving for `zoneGroup` of the service getDomain answers, in
  // place: valid until the document changes; null when none.
  const DomainAddress* findServing(const std::string& name, const std::string& zoneGroup) const;

  // Hands the request to the first source whose file path equals `path`
  // (ASCII case ignored). That source adopts `content` when it parses (no
  // signature check or decryption; an empty "services" array is adopted),
  // or re-reads its file through loadConfigFile when `content` is empty.
  // True when a document was adopted; a later source with the same path is
  // never asked.
  virtual bool refreshConfig(const std::string& path, const std::string& content);
  // Hands the request to the first source whose file path equals `path`
  // (as refreshConfig), which re-reads its file only when it moved since
  // the last load (reloadIfMoved). True when that file moved.
  bool checkConfig(const std::string& path);

  virtual std::string className() const = 0;

  // Empties the document, if it holds anything.
  virtual void clearConfig();

  // Passed to the parser: false gives an address without scheme "https".
  virtual bool keepEmptyScheme() const;

  // signatureVerificationOn().
  virtual bool verifySignature() const;

  virtual SignatureInfo signatureInfo() const;

  // What the source does with its file (encrypted()), from the operations
  // above, asked in the order keepEmptyScheme(), signatureInfo(),
  // verifySignature(); what loadConfigFile and the chain's view apply.
  FilePolicy filePolicy() const;

  // The named event the source listens to; empty for none.
  virtual std::string changeEventName() const;

  // Re-reads the current file with the stored encryption flag.
  virtual bool reloadConfig();

  // Re-reads the current file when its stamp (with the expected digest of
  // signatureInfo(), which the writer changes with the file) differs from
  // the one taken as the last load began (a change landed during or after
  // it), and whenever the last load failed on a file that is there. True
  // when it was read again, whatever came of it; false, reading nothing,
  // when it did not move.
  bool reloadIfMoved();

  // Links `source` behind this one, deleting the old successor and the
  // chain behind it. Linking the current successor, or this source itself,
  // changes nothing.
  void setNext(KDomainConfigBase* source);
  KDomainConfigBase* next() const { return next_; }

  // The only way a source's document changes. While changes are staged,
  // the document waits for commitStagedConfig.
  void setConfigData(DomainConfigData document);
  // The source's latest document: the staged one while a change waits.
  const DomainConfigData& configData() const { return staged_ ? *staged_ : configData_; }

  // From now on (`on`) setConfigData stages instead of adopting, so that
  // lookups reading the adopted document meanwhile need no lock against
  // the reading and parsing of the next.
  void stageConfigChanges(bool on) { staging_ = on; }
  // Adopts the staged document, if any, and returns the one it replaced
  // (empty when nothing was staged), to be released outside the section
  // lookups wait for. It only moves, so it costs no allocation.
  DomainConfigData commitStagedConfig();
  bool hasStagedConfig() const { return staged_.has_value(); }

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

  // Stops every listener of this source; they stay until it is deleted.
  // When this returns on a thread other than a callback's, no callback of
  // the source runs any more.
  void stopEveryListener();
  // The event names this source holds a listener for, sorted.
  std::vector<std::string> listenedEvents() const;

 protected:
  KConfigChainOwner* owner() const { return owner_; }

  // Listens to changeEventName() with the refresh callback, which asks the
  // owner to re-read this source's current file, and a follow-up, which
  // asks it to re-read every listened file that moved.
  void startListening();
  // Registers `callback` for the named event and starts listening. Nothing
  // for an empty name or callback, or while the listener mutex exists. A
  // name listened to already keeps its first callback (its listener is
  // started again). `callback` runs on pool threads and must not throw;
  // so does `followUp`, if given, which runs a short while after a signal
  // was handled (KEventListener).
  void listenEvent(const std::string& eventName, ListenerCallback callback,
                   FollowUpCallback followUp = FollowUpCallback());
  // A callback for the pool's threads that runs `call` on the owner, when
  // there is one; nothing it throws escapes into the pool.
  ListenerCallback ownerCallback(std::function<void(KConfigChainOwner&)> call);
  // Stops the listener of changeEventName(), or of `eventName`.
  void stopListening();
  void stopListening(const std::string& eventName);

 private:
  // The walk of getDomain and findServing: the answering service and its
  // serving, or nulls.
  struct Found {
    const DomainService* service = nullptr;
    const DomainAddress* address = nullptr;
  };
  Found find(const std::string& name, const std::string& zoneGroup) const;

  KConfigChainOwner* owner_;
  KDomainConfigBase* next_ = nullptr;
  bool encrypted_ = false;
  std::string filePath_;
  // Taken as the last load of filePath_ began; empty after a failed load
  // of a file that was there.
  FileStamp loadedStamp_;
  DomainConfigData configData_;
  bool staging_ = false;
  std::optional<DomainConfigData> staged_;
  // Changed only while the chain is built (inside init) and at destruction.
  std::unordered_map<std::string, std::unique_ptr<KEventListener>> listeners_;
};

}  // namespace kdms

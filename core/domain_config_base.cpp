/*
 * Implements one source of a chain: it loads its file into a document, answers lookups, and passes
 * on to the next source what it cannot answer. Change events run callbacks that go to the owner
 * rather than to the document directly. Each new document passes through setConfigData(), which
 * either replaces the current one or holds it until commitStagedConfig(). Each source owns the one
 * after it, so deleting the head deletes the chain.
 */
#include "core/domain_config_base.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/cipher_key_file.h"
#include "core/config_parser.h"
#include "core/config_path.h"
#include "platform/config_center/config_center.h"
#include "platform/handles/scoped_handle.h"
#include "platform/text/ascii_case.h"
#include "platform/win32/win32.h"

namespace kdms {

// Built once per process. A process id of 0 gives an empty name, which listeningSwitchedOff()
// takes as not switched off.
const std::string& listenerMutexName() {
  static const std::string name = [] {
    const std::string id = std::to_string(GetCurrentProcessId());
    return id == "0" ? std::string() : "__#_BRQLITE_DOMAIN_CONFIG_MUTEX_KEY_#__" + id;
  }();
  return name;
}

namespace {

// Another module of the process switches listening off by holding the
// listener mutex.
bool listeningSwitchedOff() {
  const std::string& name = listenerMutexName();
  if (name.empty()) return false;
  ScopedHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()));
  return mutex.isValid();
}

}  // namespace

KDomainConfigBase::KDomainConfigBase(KConfigChainOwner* owner) : owner_(owner) {}

KDomainConfigBase::~KDomainConfigBase() {
  // Listeners go before anything they could reach.
  stopEveryListener();
  listeners_.clear();
  delete next_;
}

void KDomainConfigBase::stopEveryListener() {
  for (auto& entry : listeners_) entry.second->stop();
}

std::vector<std::string> KDomainConfigBase::listenedEvents() const {
  std::vector<std::string> names;
  for (const auto& entry : listeners_) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  return names;
}

void KDomainConfigBase::startListening() {
  listenEvent(changeEventName(),
              ownerCallback([this](KConfigChainOwner& owner) { owner.refreshSourceFile(*this); }),
              ownerCallback(&KConfigChainOwner::checkListenedFiles));
}

// The callback runs on a pool thread with no caller to take an exception, so none leaves it. It
// captures `this`, which is why the destructor stops listeners first.
ListenerCallback KDomainConfigBase::ownerCallback(std::function<void(KConfigChainOwner&)> call) {
  return [this, call = std::move(call)] {
    try {
      if (owner_ != nullptr) call(*owner_);
    } catch (...) {
    }
  };
}

void KDomainConfigBase::listenEvent(const std::string& eventName, ListenerCallback callback,
                                    FollowUpCallback followUp) {
  if (eventName.empty() || !callback) return;
  if (listeningSwitchedOff()) return;
  auto found = listeners_.find(eventName);
  // A known event keeps the callbacks it was first given; the ones passed now are dropped.
  if (found != listeners_.end()) {
    found->second->start();
    return;
  }
  auto listener = std::make_unique<KEventListener>(eventName);
  listener->addCallback(std::move(callback));
  listener->addFollowUp(std::move(followUp));
  listener->start();
  listeners_.emplace(eventName, std::move(listener));
}

void KDomainConfigBase::stopListening() { stopListening(changeEventName()); }

void KDomainConfigBase::stopListening(const std::string& eventName) {
  if (eventName.empty()) return;
  auto found = listeners_.find(eventName);
  if (found != listeners_.end()) found->second->stop();
}

DomainService KDomainConfigBase::getDomain(const std::string& name,
                                           const std::string& zoneGroup) {
  const DomainService* found = find(name, zoneGroup).service;
  return found != nullptr ? *found : DomainService();
}

const DomainAddress* KDomainConfigBase::findServing(const std::string& name,
                                                    const std::string& zoneGroup) const {
  return find(name, zoneGroup).address;
}

// A source that has the name but not the group does not end the search: with the group missing in
// the first source and present in the second, the second answers. Staged documents are not seen
// here.
KDomainConfigBase::Found KDomainConfigBase::find(const std::string& name,
                                                 const std::string& zoneGroup) const {
  for (const KDomainConfigBase* source = this; source != nullptr; source = source->next_) {
    const DomainConfigData& document = source->configData_;
    if (document.empty()) continue;
    auto service = document.find(name);
    if (service == document.end()) continue;
    auto serving = service->second.servings.find(zoneGroup);
    if (serving != service->second.servings.end()) return Found{&service->second, &serving->second};
  }
  return Found();
}

// Only the first source with this path takes the call. `path` should be normalized already, since
// the comparison ignores nothing but ASCII case.
bool KDomainConfigBase::refreshConfig(const std::string& path, const std::string& content) {
  if (!equalsAsciiIgnoringCase(filePath_, path))
    return next_ != nullptr && next_->refreshConfig(path, content);
  if (content.empty()) return loadConfigFile(filePath_, encrypted_);
  return parseConfigText(content);
}

bool KDomainConfigBase::checkConfig(const std::string& path) {
  for (KDomainConfigBase* source = this; source != nullptr; source = source->next_)
    if (equalsAsciiIgnoringCase(source->filePath_, path)) return source->reloadIfMoved();
  return false;
}

// True means a load was tried, even one that failed and left the old document in place.
bool KDomainConfigBase::reloadIfMoved() {
  if (filePath_.empty()) return false;
  if (fileStampOf(filePath_, signatureInfo().expectedDigest) == loadedStamp_) return false;
  loadConfigFile(filePath_, encrypted_);
  return true;
}

void KDomainConfigBase::clearConfig() {
  if (!configData().empty()) setConfigData(DomainConfigData());
}

bool KDomainConfigBase::keepEmptyScheme() const { return false; }

bool signatureVerificationOn() {
  static const bool enabled = queryConfigSupport("DomainCfgVerifySignature");
  return enabled;
}

bool KDomainConfigBase::verifySignature() const { return signatureVerificationOn(); }

SignatureInfo KDomainConfigBase::signatureInfo() const { return SignatureInfo(); }

FilePolicy KDomainConfigBase::filePolicy() const {
  FilePolicy policy;
  policy.keepEmptyScheme = keepEmptyScheme();
  policy.signature = signatureInfo();
  policy.verify = verifySignature();
  policy.encrypted = encrypted_;
  return policy;
}

std::string KDomainConfigBase::changeEventName() const { return std::string(); }

bool KDomainConfigBase::reloadConfig() { return loadConfigFile(filePath_, encrypted_); }

// The flag and path are recorded first, even if the load then fails, since filePolicy() reads
// encrypted_ and reloads use both. An empty path is a success that empties the source.
bool KDomainConfigBase::loadConfigFile(const std::string& path, bool encrypted) {
  encrypted_ = encrypted;
  filePath_ = normalizeConfigPath(path);
  if (filePath_.empty()) {
    loadedStamp_ = FileStamp();
    setConfigData(DomainConfigData());
    return true;
  }
  // Memory running out while one file is read or parsed costs that load
  // alone: the source keeps its document and the chain goes on.
  try {
    // Parsed into a local document, so a failed load leaves the current one untouched.
    DomainConfigData document;
    const FilePolicy policy = filePolicy();
    // Before the read: a change landing during it then differs from the
    // stamp, and a later check reads again.
    loadedStamp_ = fileStampOf(path, policy.signature.expectedDigest);
    if (loadDocumentFile(path, policy, configCipherKey(), document).stage == LoadStage::kAdopted) {
      setConfigData(std::move(document));
      return true;
    }
  } catch (const std::bad_alloc&) {
  }
  // A file that is there but was not taken is read again by a later check
  // even when its entry looks the same: a writer storing the digest before
  // it moves the file in may leave the entry as it was, size and times
  // alike within one tick of the file system's clock. A missing file stays
  // unread until it appears.
  if (loadedStamp_.exists) loadedStamp_ = FileStamp();
  return false;
}

// Takes ownership of `source` and deletes the whole old tail, so `source` must not stand further
// down that tail. Passing the present next_ again returns early, or it would be deleted and then
// kept.
void KDomainConfigBase::setNext(KDomainConfigBase* source) {
  if (source == this || source == next_) return;
  delete next_;
  next_ = source;
}

void KDomainConfigBase::setConfigData(DomainConfigData document) {
  if (staging_)
    staged_ = std::move(document);
  else
    configData_ = std::move(document);
}

// Hands the replaced document back so that the caller decides when it is destroyed, as pointers
// from find() may still lead into it. Empty when nothing was staged.
DomainConfigData KDomainConfigBase::commitStagedConfig() {
  DomainConfigData replaced;
  if (!staged_) return replaced;
  replaced = std::move(configData_);
  configData_ = std::move(*staged_);
  // Moving out of the held document leaves staged_ set; without the reset a second commit would
  // install the moved-from one.
  staged_.reset();
  return replaced;
}

// Unlike a file load, a text without any service is accepted here and gives the source an empty
// document; loadedStamp_ stays as it was.
bool KDomainConfigBase::parseConfigText(const std::string& text) {
  DomainConfigData document;
  if (!KDomainConfigParser().parseText(text, keepEmptyScheme(), document)) return false;
  setConfigData(std::move(document));
  return true;
}

}  // namespace kdms

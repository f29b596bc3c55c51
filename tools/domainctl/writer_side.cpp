/*
 * Writes, removes and announces values where the library reads them. Both value functions take key
 * and value name from placeOf and use the 64-bit view, so a delete finds what a write with the
 * same name and user id stored. Writing signals nothing by itself; a caller that wants readers
 * told calls signalEvent after the write.
 */
#include "tools/domainctl/writer_side.h"

#include <ostream>

#include "platform/handles/reg_key.h"
#include "platform/handles/scoped_handle.h"
#include "platform/registry/registry_settings.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"

namespace domainctl {
namespace {

const char kDomainMgrKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";

struct Place {
  WString key;
  WString value;
};

// The same split the reader makes.
Place placeOf(const std::string& name, const std::string& userId) {
  std::string key = kDomainMgrKey;
  std::string value = name;
  std::string subkey;
  // The last separator splits: "a/b\c" gives subkey "a/b" and value "c". A name that ends in a
  // separator leaves an empty value name, which the registry takes as the key's default value.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) {
    subkey = name.substr(0, slash);
    value = name.substr(slash + 1);
  }
  // The user id comes before the subkey: id "7" and name "a/b" give a key ending in
  // "DomainMgr\7\a" and the value "b".
  if (kdms::selectsUserSubkey(userId)) key += "\\" + userId;
  if (!subkey.empty()) key += "\\" + subkey;
  return {kdms::utf8ToWide(key), kdms::utf8ToWide(value)};
}

}  // namespace

bool writeDomainMgrValue(const std::string& name, const std::string& userId,
                         const std::string& value, std::ostream& err) {
  const Place place = placeOf(name, userId);
  // The reader tries the 64-bit view first.
  HKEY created = nullptr;
  // Opens the key if it exists, otherwise creates it with the missing keys above it.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, place.key.c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                   nullptr, &created, nullptr);
  if (status == ERROR_SUCCESS) {
    kdms::RegKey key(created);
    const WString data = kdms::utf8ToWide(value);
    // The size is in bytes and includes the terminating null: "ab" is stored as three WCHARs.
    status = RegSetValueExW(key.get(), place.value.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR)));
  }
  if (status != ERROR_SUCCESS) {
    err << "domainctl: cannot write the registry value '" << name << "' (error " << status
        << "); check that you may write your registry hive (DOMAINSVC_REGISTRY_DIR)\n";
    return false;
  }
  return true;
}

bool deleteDomainMgrValue(const std::string& name, const std::string& userId, std::ostream& err) {
  const Place place = placeOf(name, userId);
  kdms::RegKey key;
  const LSTATUS opened =
      key.open(HKEY_CURRENT_USER, place.key.c_str(), KEY_SET_VALUE | KEY_WOW64_64KEY);
  // Without the key there is no value either, so the work is already done.
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  LSTATUS status = opened;
  if (opened == ERROR_SUCCESS) status = RegDeleteValueW(key.get(), place.value.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    err << "domainctl: cannot remove the registry value '" << name << "' (error " << status
        << "); check that you may write your registry hive (DOMAINSVC_REGISTRY_DIR)\n";
    return false;
  }
  return true;
}

bool signalEvent(const std::string& name, std::ostream& err) {
  // An existing event of that name is opened and keeps its state; a new one starts unset.
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  if (!event || !SetEvent(event.get())) {
    err << "domainctl: cannot signal event '" << name << "' (error " << GetLastError()
        << "); check the folder of named objects (DOMAINSVC_OBJECT_DIR) is yours\n";
    return false;
  }
  return true;
}

}  // namespace domainctl

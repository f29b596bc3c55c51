/*
 * Turns a root or key handle, a subkey text and an access mask into a hive, a list of path levels
 * and a set of rights. resolveSubKey() runs the steps in order and applies the WOW64 view last,
 * since that depends on the whole path. Levels keep the caller's spelling; case is folded only to
 * compare them and to build the lookup text in pathKey().
 */
#include "platform/win32/posix/internal/registry_store.h"

#include <unistd.h>

#include <cstdint>

#include "platform/text/ascii_case.h"
#include "platform/win32/posix/error.h"

namespace win32posix {
namespace registry {
namespace {

// The cast through int32_t sign-extends the value where pointers have 64 bits: 0x80000001 becomes
// 0xFFFFFFFF80000001, as in the Windows headers.
constexpr intptr_t kCurrentUserRoot = static_cast<int32_t>(0x80000001u);
constexpr intptr_t kLocalMachineRoot = static_cast<int32_t>(0x80000002u);

// Generic rights, as Windows maps them for keys.
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

LSTATUS status(DWORD code) { return static_cast<LSTATUS>(code); }

}  // namespace

Name folded(const Name& name) { return kdms::asciiLower(name); }

LSTATUS splitPath(LPCWSTR subKey, KeyPath* path) {
  path->clear();
  if (subKey == nullptr || subKey[0] == 0) return status(ERROR_SUCCESS);
  // A leading "\" would name a path from the registry's own root.
  if (subKey[0] == u'\\') return status(ERROR_BAD_PATHNAME);
  const Name text(subKey);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\\', start);
    if (end == Name::npos) end = text.size();
    // Empty levels are dropped, so `A\\B\` gives just A and B.
    if (end > start) path->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return status(ERROR_SUCCESS);
}

// In the machine's hive, `Software\X` becomes `Software\Wow6432Node\X` unless the 64-bit view is
// asked for; with neither flag the 32-bit view applies. A path that already names the node stays
// as it is, so a second pass adds nothing.
LSTATUS applyView(const Hive& hive, REGSAM access, KeyPath* path) {
  const bool want64 = (access & KEY_WOW64_64KEY) != 0;
  const bool want32 = (access & KEY_WOW64_32KEY) != 0;
  if (want64 && want32) return status(ERROR_INVALID_PARAMETER);
  if (!hive.machine || want64 || path->empty() || folded((*path)[0]) != u"software")
    return status(ERROR_SUCCESS);
  if (path->size() >= 2 && folded((*path)[1]) == u"wow6432node") return status(ERROR_SUCCESS);
  path->insert(path->begin() + 1, u"Wow6432Node");
  return status(ERROR_SUCCESS);
}

bool isPredefined(HKEY handle) {
  const intptr_t value = reinterpret_cast<intptr_t>(handle);
  return value == kCurrentUserRoot || value == kLocalMachineRoot;
}

bool resolveHandle(HKEY handle, KeyRef* ref) {
  const intptr_t value = reinterpret_cast<intptr_t>(handle);
  if (value == kCurrentUserRoot || value == kLocalMachineRoot) {
    ref->hive.machine = value == kLocalMachineRoot;
    ref->hive.uid = ref->hive.machine ? 0 : geteuid();
    ref->path.clear();
    ref->rights = KEY_ALL_ACCESS;
    return true;
  }
  const Key* key = handleAs<Key>(static_cast<HANDLE>(handle));
  if (key == nullptr) return false;
  *ref = key->ref();
  return true;
}

REGSAM grantedRights(REGSAM samDesired) {
  // View flags and generic bits are requests, not rights, so they are removed before the generic
  // ones are added back as key rights.
  REGSAM rights = samDesired & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY | kGenericRead |
                                 kGenericWrite | kGenericAll | kMaximumAllowed);
  if (samDesired & kGenericRead) rights |= KEY_READ;
  if (samDesired & kGenericWrite) rights |= KEY_WRITE;
  if (samDesired & (kGenericAll | kMaximumAllowed)) rights |= KEY_ALL_ACCESS;
  return rights;
}

HKEY newKeyHandle(const Hive& hive, KeyPath path, REGSAM samDesired) {
  auto* key = new Key(KeyRef{hive, std::move(path), grantedRights(samDesired)});
  return static_cast<HKEY>(key->handle());
}

// The new rights come from `samDesired` alone, not from those of the parent handle. On failure
// `ref` may already have been changed.
LSTATUS resolveSubKey(HKEY handle, LPCWSTR subKey, REGSAM samDesired, KeyRef* ref) {
  if (!resolveHandle(handle, ref)) return status(ERROR_INVALID_HANDLE);
  KeyPath below;
  LSTATUS result = splitPath(subKey, &below);
  if (result != status(ERROR_SUCCESS)) return result;
  ref->path.insert(ref->path.end(), below.begin(), below.end());
  ref->rights = grantedRights(samDesired);
  return applyView(ref->hive, samDesired, &ref->path);
}

// Gives the text findKey() looks up: levels Software and Foo become `software\foo`, and a root
// gives an empty name.
Name pathKey(const KeyPath& path) {
  Name joined;
  for (const Name& level : path) {
    if (!joined.empty()) joined.push_back(u'\\');
    joined += folded(level);
  }
  return joined;
}

}  // namespace registry
}  // namespace win32posix

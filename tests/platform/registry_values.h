// Writing and reading registry values in tests, through the Windows calls
// themselves (the system's on Windows, the layer's elsewhere).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/handles/reg_key.h"
#include "platform/text/text_convert.h"
#include "platform/text/wide_string.h"
#include "tests/support/host.h"

namespace registrytest {

using Bytes = std::vector<BYTE>;

// The bytes of a text as Windows stores it: UTF-16LE, with the terminator
// unless `terminated` is false.
inline Bytes textBytes(const WString& text, bool terminated = true) {
  Bytes bytes;
  for (WCHAR unit : text) {
    bytes.push_back(static_cast<BYTE>(unit & 0xff));
    bytes.push_back(static_cast<BYTE>((unit >> 8) & 0xff));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

inline Bytes dwordBytes(DWORD value) {
  return {static_cast<BYTE>(value & 0xff), static_cast<BYTE>((value >> 8) & 0xff),
          static_cast<BYTE>((value >> 16) & 0xff), static_cast<BYTE>((value >> 24) & 0xff)};
}

// Creates the key and stores the value; the result of the first call that
// fails, else ERROR_SUCCESS.
inline LSTATUS setValue(HKEY root, const WString& key, const WString& name, DWORD type,
                        const Bytes& data, REGSAM view = 0) {
  HKEY created = nullptr;
  LSTATUS status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE | view, nullptr, &created, nullptr);
  if (status != ERROR_SUCCESS) return status;
  kdms::RegKey owner(created);
  return RegSetValueExW(owner.get(), name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                        static_cast<DWORD>(data.size()));
}

inline LSTATUS setText(HKEY root, const WString& key, const WString& name, const WString& text,
                       REGSAM view = 0) {
  return setValue(root, key, name, REG_SZ, textBytes(text), view);
}

// Stores text `name` below the current user's domain manager key, or below
// its `subkey` (a user id, say) when that is not empty; fails the test when
// it cannot.
inline void setManagerText(const std::string& subkey, const std::string& name,
                           const std::string& text) {
  std::string key = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";
  if (!subkey.empty()) key += "\\" + subkey;
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kdms::utf8ToWide(key), kdms::utf8ToWide(name),
                    kdms::utf8ToWide(text)),
            ERROR_SUCCESS);
}

struct Read {
  LSTATUS status = -1;
  DWORD type = 0;
  Bytes data;
};

// Opens the key and reads the whole value.
inline Read query(HKEY root, const WString& key, const WString& name, REGSAM view = 0) {
  Read read;
  kdms::RegKey opened;
  read.status = opened.open(root, key.c_str(), KEY_QUERY_VALUE | view);
  if (read.status != ERROR_SUCCESS) return read;
  DWORD size = 0;
  read.status = RegQueryValueExW(opened.get(), name.c_str(), nullptr, &read.type, nullptr, &size);
  if (read.status != ERROR_SUCCESS) return read;
  read.data.assign(size, 0xEE);
  read.status = RegQueryValueExW(opened.get(), name.c_str(), nullptr, &read.type,
                                 size ? read.data.data() : nullptr, &size);
  read.data.resize(size);
  return read;
}

// Under Wine the tests run in a 32-bit prefix, which has one view only.
inline const char kOneViewGap[] =
    "the 32-bit Wine prefix is a 32-bit Windows: its registry has one view, so "
    "KEY_WOW64_64KEY and KEY_WOW64_32KEY name the same keys";

// The build's domainctl, which writes the registry as another process.
inline std::string domainctlPath() {
  return std::string(DSVC_BIN_DIR) + "/" + testsupport::exe("domainctl");
}

}  // namespace registrytest

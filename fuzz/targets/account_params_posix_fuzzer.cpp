// The signed-in user's account parameter record on any bytes: the input is
// the record's text as the registry holds it (a REG_SZ of the user's
// subkey), read by readAccountParams as the account sources read it. The
// ids come back only for a record of the signed-in user, and the query
// text they make has the promised form.
//
// Linux only: the registry lives in a folder of this process's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/handles/reg_key.h"
#include "platform/text/text_convert.h"
#include "platform/text/wide_string.h"
#include "platform/win32/win32.h"
#include "sources/account_params.h"

namespace fs = std::filesystem;

namespace {

const char kUserId[] = "1001";
const char kRecord[] = "userCustomDomainParamsInfo";

void setText(HKEY key, const WString& name, const WString& text) {
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
  FUZZ_CHECK(RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()), bytes) == ERROR_SUCCESS);
}

// A registry of this process's own, with the user signed in; the record's
// key stays open for the inputs.
struct SignedInUser {
  fs::path folder;
  kdms::RegKey record;

  SignedInUser() {
    std::random_device seed;
    folder = fs::temp_directory_path() / ("dsvc-fuzz-account-" + std::to_string(seed()));
    fs::create_directories(folder);
    setenv("DOMAINSVC_REGISTRY_DIR", folder.c_str(), 1);
    kdms::RegKey manager;
    FUZZ_CHECK(manager.create(HKEY_CURRENT_USER,
                              WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr"),
                              KEY_ALL_ACCESS) == ERROR_SUCCESS);
    setText(manager.get(), WIDE("UsingUserId"), kdms::utf8ToWide(kUserId));
    FUZZ_CHECK(record.create(manager.get(), kdms::utf8ToWide(kUserId).c_str(), KEY_ALL_ACCESS) ==
               ERROR_SUCCESS);
  }
  ~SignedInUser() {
    record.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

const SignedInUser& user() {
  static const SignedInUser instance;
  return instance;
}

void checkQuery(const kdms::AccountParams& params) {
  const std::string query = kdms::accountQuery(params.coaId, params.companyId);
  FUZZ_CHECK(query.empty() == (params.coaId.empty() && params.companyId.empty()));
  if (!query.empty()) FUZZ_CHECK(query[0] == '?');
  if (!params.coaId.empty()) FUZZ_CHECK(query.compare(0, 7, "?coaid=") == 0);
  const std::vector<std::string> urls = {"https://a.test/x", "https://b.test/y"};
  const std::vector<std::string> list = kdms::accountRequestParams(urls, params);
  if (query.empty() || params.userId.empty()) {
    FUZZ_CHECK(list.empty());
  } else {
    FUZZ_CHECK(list.size() == urls.size());
    for (size_t i = 0; i < urls.size(); ++i) FUZZ_CHECK(list[i] == urls[i] + query);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SignedInUser& signedIn = user();
  // As a writer stores it: the text up to its first NUL, as UTF-16.
  const WString text = kdms::utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  setText(signedIn.record.get(), kdms::utf8ToWide(kRecord), text);

  kdms::AccountParams params;
  params.coaId = "stale";
  const bool read = kdms::readAccountParams(kRecord, params);
  FUZZ_CHECK(params.userId == kUserId);
  if (!read) FUZZ_CHECK(params.coaId.empty() && params.companyId.empty());
  checkQuery(params);
  return 0;
}

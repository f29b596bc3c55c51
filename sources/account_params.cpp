/*
 * Turns the signed-in user's registry record into the query text appended to the account URLs.
 * readAccountParams supplies the ids, and accountRequestParams joins them to each URL through
 * accountQuery, giving an empty list when there is nothing to ask for.
 */
#include "sources/account_params.h"

#include <json/json.h>

#include "platform/registry/registry_settings.h"

namespace kdms {
namespace {

// A member as JsonCpp turns it into text; false for what has no text form.
bool memberText(const Json::Value& root, const char* name, std::string& text) {
  // On a const object a missing member reads as null, which asString turns into empty text. The
  // caller has already made sure that root is an object.
  const Json::Value& member = root[name];
  if (member.isArray() || member.isObject()) return false;
  text = member.asString();
  return true;
}

}  // namespace

bool readAccountParams(const std::string& recordName, AccountParams& params) {
  params = AccountParams();
  try {
    params.userId = readDomainMgrValue("UsingUserId", "");
    // The user id is stored before the record is read and survives later failures, so
    // KAccountDomainConfig can still notice a change of user.
    if (params.userId.empty()) return false;
    const std::string record = readDomainMgrValue(recordName, params.userId);
    if (record.empty()) return false;
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(record, root) || !root.isObject()) return false;
    std::string userId, coaId, companyId;
    if (!memberText(root, "user_id", userId) || !memberText(root, "coa_id", coaId) ||
        !memberText(root, "company_id", companyId))
      return false;
    // A record naming another user is refused before either id is copied, so ids are not mixed
    // between users.
    if (userId != params.userId) return false;
    params.coaId = coaId;
    params.companyId = companyId;
    return true;
  } catch (...) {
    // A record that cannot be read counts as absent.
    params.coaId.clear();
    params.companyId.clear();
    return false;
  }
}

std::string accountQuery(const std::string& coaId, const std::string& companyId) {
  std::string query;
  if (!coaId.empty()) query += "?coaid=" + coaId;
  // With ids "7" and "9" the result is "?coaid=7&companyid=9"; with only the second it is
  // "?companyid=9".
  if (!companyId.empty()) query += (query.empty() ? "?" : "&") + std::string("companyid=") + companyId;
  return query;
}

std::vector<std::string> accountRequestParams(const std::vector<std::string>& urls,
                                              const AccountParams& params) {
  if (params.userId.empty() || (params.coaId.empty() && params.companyId.empty())) return {};
  const std::string query = accountQuery(params.coaId, params.companyId);
  std::vector<std::string> list;
  list.reserve(urls.size());
  for (const std::string& url : urls) list.push_back(url + query);
  return list;
}

}  // namespace kdms

// The signed-in user's account parameters, as other processes of the suite
// leave them in the registry, and the query text they add to the account
// sources' URLs.
#pragma once

#include <string>
#include <vector>

namespace kdms {

struct AccountParams {
  std::string userId;     // "UsingUserId"; empty: nobody is signed in
  std::string coaId;      // the record's "coa_id"; may be empty
  std::string companyId;  // the record's "company_id"; may be empty
};

// Reads "UsingUserId", then the JSON record `recordName` in that user's
// subkey. True when the record is an object whose "user_id" equals the
// user id; only then are the two ids filled (a string as written, a number
// in decimal, a bool as "true"/"false", null or missing as empty). A
// record holding an array or object in any of the three members does not
// count. `params` is reset first; on false its user id may be set while
// both ids stay empty. Never throws.
bool readAccountParams(const std::string& recordName, AccountParams& params);

// "?coaid=K&companyid=C", leaving out a pair whose value is empty (the
// first pair kept starts with "?"); empty when both are. Values unescaped.
std::string accountQuery(const std::string& coaId, const std::string& companyId);

// Every URL followed by the account query. Empty when there is no user or
// neither id is known.
std::vector<std::string> accountRequestParams(const std::vector<std::string>& urls,
                                              const AccountParams& params);

}  // namespace kdms

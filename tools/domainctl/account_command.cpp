#include "tools/domainctl/account_command.h"

#include <json/json.h>

#include <ostream>
#include <string>

#include "sources/online_domain_config_base.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/writer_side.h"

namespace domainctl {

const char kAccountUsage[] =
    "  domainctl account sign-in USER_ID [--coa ID] [--company ID]\n"
    "                                  sign USER_ID in with its parameters, and\n"
    "                                  signal the account change\n"
    "  domainctl account sign-out      sign the user out, and signal the account change\n";

namespace {

// An id is left out when its flag is false, not when it is empty: "u1" with the coa id "c1" alone
// gives {"coa_id":"c1","user_id":"u1"}, with the keys in jsoncpp's sorted order and, without
// indentation, on one line.
std::string record(const std::string& userId, bool haveCoa, const std::string& coa,
                   bool haveCompany, const std::string& company) {
  Json::Value root(Json::objectValue);
  root["user_id"] = userId;
  if (haveCoa) root["coa_id"] = coa;
  if (haveCompany) root["company_id"] = company;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

int signIn(const Args& args, std::ostream& out, std::ostream& err) {
  std::string coa, company;
  bool haveCoa = false, haveCompany = false;
  Args users;
  int code = 0;
  if (!OptionParser()
           .value("--coa", coa, haveCoa, "--coa takes one id")
           .value("--company", company, haveCompany, "--company takes one id")
           .atMostWords(1, "sign-in takes one user id")
           .refuseEmptyWords("sign-in takes one user id")
           .readCall(Args(args.begin() + 1, args.end()), users, kAccountUsage, out, err, code))
    return code;
  if (users.empty()) return wrongCall(err, "sign-in takes one user id", kAccountUsage);
  const std::string& userId = users[0];
  const std::string text = record(userId, haveCoa, coa, haveCompany, company);
  // The records first: the user id makes them count.
  if (!writeDomainMgrValue("userCustomDomainParamsInfo", userId, text, err) ||
      !writeDomainMgrValue("userRegionDomainParamsInfo", userId, text, err) ||
      !writeDomainMgrValue("UsingUserId", "", userId, err))
    return 1;
  return signalEvent(kdms::kAccountChangedEvent, err) ? 0 : 1;
}

}  // namespace

int accountCommand(const Args& args, std::ostream& out, std::ostream& err) {
  if (asksForHelp(args)) return showUsage(out, kAccountUsage);
  if (args.empty()) return wrongCall(err, "account takes 'sign-in' or 'sign-out'", kAccountUsage);
  if (args[0] == "sign-in") return signIn(args, out, err);
  if (args[0] != "sign-out")
    return wrongCall(err, "unknown account action '" + args[0] + "'", kAccountUsage);
  if (args.size() != 1) return wrongCall(err, "sign-out takes nothing more", kAccountUsage);
  if (!deleteDomainMgrValue("UsingUserId", "", err)) return 1;
  return signalEvent(kdms::kAccountChangedEvent, err) ? 0 : 1;
}

}  // namespace domainctl

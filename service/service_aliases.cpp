#include "service/service_aliases.h"

namespace kdms {

const std::map<std::string, std::string>& serviceNameAliases() {
  // Former name -> the name the documents list the service under now.
  static const std::map<std::string, std::string> aliases = {
      {"passport", "account"},
      {"login", "account"},
      {"user-center", "account"},
      {"netdisk", "drive"},
      {"cloud-files", "drive"},
      {"docs", "docs-collab"},
      {"coedit", "docs-collab"},
      {"mail", "mail-push"},
      {"push", "mail-push"},
      {"fonts", "font-cdn"},
      {"printing", "print-static"},
  };
  return aliases;
}

}  // namespace kdms

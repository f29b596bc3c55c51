// Asks the configuration center client what a program in its own folder
// sees, one line per query:
//   support KEY                  -> "1" or "0"
//   value SECTION NAME           -> "[text]"
//   valueok SECTION NAME 0|1     -> "[text] ok=0|1" (ok starts as given)
//   bool SECTION NAME 0|1        -> "1|0 ok=0|1"    (ok starts as given)
//   root                         -> "[install root]"
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/config_center/config_center.h"
#include "platform/paths/install_paths.h"
#include "platform/text/text_convert.h"

namespace {

void printText(const WString& text) { std::printf("[%s]", kdms::wideToUtf8(text).c_str()); }

bool startOk(const char* argument) { return std::strcmp(argument, "1") == 0; }

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string command = argv[i];
    const int left = argc - i - 1;
    if (command == "support" && left >= 1) {
      std::printf("%d", kdms::queryConfigSupport(argv[i + 1]) ? 1 : 0);
      i += 1;
    } else if (command == "value" && left >= 2) {
      printText(kdms::queryConfigValue(argv[i + 1], argv[i + 2]));
      i += 2;
    } else if (command == "valueok" && left >= 3) {
      bool ok = startOk(argv[i + 3]);
      printText(kdms::queryConfigValue(argv[i + 1], argv[i + 2], &ok));
      std::printf(" ok=%d", ok ? 1 : 0);
      i += 3;
    } else if (command == "bool" && left >= 3) {
      bool ok = startOk(argv[i + 3]);
      const bool result = kdms::queryConfigBoolValue(argv[i + 1], argv[i + 2], &ok);
      std::printf("%d ok=%d", result ? 1 : 0, ok ? 1 : 0);
      i += 3;
    } else if (command == "root") {
      printText(kdms::findInstallRoot());
    } else {
      std::fprintf(stderr, "unknown or incomplete query: %s\n", command.c_str());
      return 2;
    }
    std::printf("\n");
  }
  return 0;
}

// Asks the install and user paths what a program in its own folder sees,
// one line per query:
//   root                -> "[program folder]"
//   appdata             -> "[application-data folder]"
//   suite               -> "[suite application-data folder]"
//   packaged            -> "1" or "0"
//   special CSIDL       -> "[shell folder]"
//   version PATH        -> "[file version]"
//   scope               -> "1" when a LoggedOnUserImpersonation impersonates
//   impersonate-self    -> "1" when the thread now impersonates the
//                          process's own user (for the rest of the run)
//   thread-token        -> "1" when the thread has a token of its own
//   race N              -> "[folder] hive=1|0 same=1|0": N threads ask for the
//                          application-data folder and the user's hive at
//                          once; same=1 when all got the same answers
//   snapshot            -> "1": the rest of the run is one SignedInUserSnapshot
//   end-explorer        -> "1" once the session's explorer has ended (POSIX:
//                          asks the session_runner it runs under to end it)
//   set-appdata TEXT    -> "1" once the registry's "AppData" shell folder
//                          of the user holds TEXT ("-": once it is removed)
//   set-appdata-later MS TEXT
//                       -> "1"; a thread sets the value as set-appdata does
//                          MS milliseconds later, while the next queries run
// The probe itself carries the file version 6.0.1.2345.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles/reg_key.h"
#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_impersonation.h"
#include "platform/paths/install_paths.h"
#include "platform/paths/logged_on_user.h"
#include "platform/paths/user_folders.h"
#include "platform/text/text_convert.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace {

void printText(const WString& text) { std::printf("[%s]", kdms::wideToUtf8(text).c_str()); }

bool impersonateSelf(kdms::ScopedImpersonation& impersonation) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) return false;
  kdms::ScopedHandle own(token);
  return impersonation.begin(own.get());
}

bool threadHasToken() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) return false;
  kdms::ScopedHandle owned(token);
  return true;
}

// Many first calls at once must fill each cache once and agree.
void race(int threads) {
  std::vector<WString> folders(static_cast<size_t>(threads));
  std::vector<HKEY> hives(static_cast<size_t>(threads));
  std::vector<std::thread> running;
  for (size_t i = 0; i < folders.size(); ++i) {
    running.emplace_back([&, i] {
      folders[i] = kdms::appDataFolder();
      hives[i] = kdms::loggedOnUserHive();
    });
  }
  for (std::thread& thread : running) thread.join();
  bool same = true;
  for (size_t i = 1; i < folders.size(); ++i)
    same = same && folders[i] == folders[0] && hives[i] == hives[0];
  printText(folders.empty() ? WString() : folders[0]);
  std::printf(" hive=%d same=%d", !hives.empty() && hives[0] ? 1 : 0, same ? 1 : 0);
}

#ifndef _WIN32
// Asks the session_runner above to end the idle program that stands for
// the signed-in user, and waits until no explorer of the session is found.
bool endExplorer() {
  if (kill(getppid(), SIGUSR1) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!kdms::explorerTokenOfSession()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
#endif
const WCHAR kShellFolders[] = WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");

bool setAppData(const std::string& text) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS)
    return false;
  kdms::RegKey key(opened);
  if (text == "-") {
    const LSTATUS removed = RegDeleteValueW(key.get(), WIDE("AppData"));
    return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
  }
  const WString data = kdms::utf8ToWide(text);
  return RegSetValueExW(key.get(), WIDE("AppData"), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  kdms::ScopedImpersonation self;
  std::unique_ptr<kdms::SignedInUserSnapshot> snapshot;
  std::thread later;
  for (int i = 1; i < argc; ++i) {
    const std::string command = argv[i];
    const int left = argc - i - 1;
    if (command == "root") {
      printText(kdms::findInstallRoot());
    } else if (command == "appdata") {
      printText(kdms::appDataFolder());
    } else if (command == "suite") {
      printText(kdms::suiteAppDataFolder());
    } else if (command == "packaged") {
      std::printf("%d", kdms::isPackagedProcess() ? 1 : 0);
    } else if (command == "special" && left >= 1) {
      printText(kdms::specialFolderPath(std::atoi(argv[++i])));
    } else if (command == "version" && left >= 1) {
      printText(kdms::fileVersionText(kdms::utf8ToWide(argv[++i])));
    } else if (command == "scope") {
      kdms::LoggedOnUserImpersonation scope;
      std::printf("%d", scope.impersonates() ? 1 : 0);
    } else if (command == "impersonate-self") {
      std::printf("%d", impersonateSelf(self) ? 1 : 0);
    } else if (command == "race" && left >= 1) {
      race(std::atoi(argv[++i]));
    } else if (command == "snapshot") {
      snapshot = std::make_unique<kdms::SignedInUserSnapshot>();
      std::printf("1");
#ifndef _WIN32
    } else if (command == "end-explorer") {
      std::printf("%d", endExplorer() ? 1 : 0);
#endif
    } else if (command == "set-appdata" && left >= 1) {
      std::printf("%d", setAppData(argv[++i]) ? 1 : 0);
    } else if (command == "set-appdata-later" && left >= 2 && !later.joinable()) {
      const int delay = std::atoi(argv[++i]);
      const std::string text = argv[++i];
      later = std::thread([delay, text] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        setAppData(text);
      });
      std::printf("1");
    } else if (command == "thread-token") {
      std::printf("%d", threadHasToken() ? 1 : 0);
    } else {
      std::fprintf(stderr, "unknown or incomplete query: %s\n", command.c_str());
      if (later.joinable()) later.join();
      return 2;
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (later.joinable()) later.join();
  return 0;
}

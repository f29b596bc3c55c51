// A host of the library that may hold the listener mutex before its first
// call, as another module of the same process would:
//
//   listener_host_probe [--mutex-of PID|self] NAME
//
// Prints the URL of NAME (building the chain) and waits until its standard
// input closes. Then it gives a reload up to three seconds to change the
// answer, and prints the URL again. "self" names this process's id.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "domain_service.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"

namespace {

std::string url(const std::string& name) {
  char* answer = getDomainUrl(name.c_str());
  std::string text = answer != nullptr ? answer : "(none)";
  releaseCharArray(answer);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string owner, name;
  if (argc == 2) {
    name = argv[1];
  } else if (argc == 4 && std::string(argv[1]) == "--mutex-of") {
    owner = argv[2];
    name = argv[3];
  } else {
    std::cerr << "usage: listener_host_probe [--mutex-of PID|self] NAME\n";
    return 2;
  }
  kdms::ScopedHandle mutex;
  if (!owner.empty()) {
    const std::string id = owner == "self" ? std::to_string(GetCurrentProcessId()) : owner;
    mutex.reset(CreateMutexA(nullptr, FALSE, ("__#_BRQLITE_DOMAIN_CONFIG_MUTEX_KEY_#__" + id).c_str()));
    if (!mutex) {
      std::cerr << "listener_host_probe: cannot create the mutex\n";
      return 1;
    }
  }
  const std::string first = url(name);
  std::cout << first << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::string last = url(name);
  for (int i = 0; i < 150 && last == first; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    last = url(name);
  }
  std::cout << last << std::endl;
  return 0;
}

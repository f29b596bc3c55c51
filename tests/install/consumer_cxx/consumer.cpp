// An outside C++ program of the library: prints the URL root of the service
// named by its argument, with and without the per-account configuration.
#include <domain_service.h>

#include <iostream>
#include <memory>

namespace {

struct Release {
  void operator()(char* text) const { releaseCharArray(text); }
};
using Text = std::unique_ptr<char, Release>;

const char* orNull(const Text& text) { return text ? text.get() : "(null)"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: consumer NAME\n";
    return 2;
  }
  const Text url(getDomainUrl(argv[1]));
  const Text local(getLocalDomainUrl(argv[1]));
  std::cout << orNull(url) << ' ' << orNull(local) << '\n';
  return url && local ? 0 : 1;
}

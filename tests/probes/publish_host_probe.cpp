// A writer of one cache file that the test may hold or kill between the
// steps of its publish, through domainctl's own writers' road:
//
//   publish_host_probe CACHE_PATH FILE EVENT STEP
//
// Publishes FILE's bytes (already encrypted) as CACHE_PATH with EVENT.
// Reaching STEP ("locked", "repaired", "half-written", "written",
// "digest-stored", "replaced", "signalled"), it prints "at STEP" and goes
// on only once a line (or the end) comes on its standard input. Prints
// "published", or "failed" with domainctl's message on standard error.
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/domainctl/cache_publish.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: publish_host_probe CACHE_PATH FILE EVENT STEP\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string hold = argv[4];
  const bool published = domainctl::publishCacheFile(
      argv[1], content, argv[3], std::cerr, [&hold](const char* step) {
        if (hold != step) return;
        std::cout << "at " << step << std::endl;
        std::string line;
        std::getline(std::cin, line);
      });
  std::cout << (published ? "published" : "failed") << std::endl;
  return published ? 0 : 1;
}

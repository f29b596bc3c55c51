#include <iostream>

#include "tools/domainctl/commands.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << domainctl::usage();
    return 2;
  }
  domainctl::Args args(argv + 2, argv + argc);
  return domainctl::runCommand(argv[1], args, std::cout, std::cerr);
}

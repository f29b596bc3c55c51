#include <iostream>
#include <string>
#include <vector>

#include "platform/text/text_convert.h"
#include "tools/domainctl/commands.h"

namespace {

// `words` are the program's arguments in UTF-8, the program's name first.
int run(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    std::cerr << domainctl::usage();
    return 2;
  }
  domainctl::Args args(words.begin() + 2, words.end());
  return domainctl::runCommand(words[1], args, std::cout, std::cerr);
}

}  // namespace

#ifdef _WIN32
// Windows hands narrow arguments over in the ANSI code page, which cannot
// hold every name or value; the wide ones are exact.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.push_back(kdms::wideToUtf8(argv[i]));
  return run(words);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc)); }
#endif

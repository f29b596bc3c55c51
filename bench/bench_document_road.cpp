// The new process of the cache-file memory figures: takes one encrypted
// cache file down the library's own road (KDomainConfigParser::parseFile:
// read as configuration files are read, digest check, decryption with the
// program folder's key, parser) and prints, in KiB:
//
//   bench_document_road FILE
//       the resident size before the load, its peak after it, the resident
//       size while the document is held (the load's freed memory given
//       back) and after it is let go, given back as the manager does.
//
// Exit 0 only when the document was adopted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config_file_reader.h"
#include "core/config_parser.h"
#include "integrity/md5_hex.h"
#include "platform/memory/free_memory.h"

namespace {

// A "Vm...:" figure of /proc/self/status, in KiB; -1 when it is not there.
long statusKb(const char* field) {
  std::FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, file) != nullptr)
    if (std::strncmp(line, field, length) == 0) value = std::strtol(line + length, nullptr, 10);
  std::fclose(file);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_document_road FILE\n");
    return 2;
  }
  kdms::SignatureInfo info;
  info.mode = 1;
  {
    std::string content;
    if (!kdms::readConfigFile(argv[1], content)) return 1;
    info.expectedDigest = kdms::md5Hex(content);
  }
  kdms::returnFreeMemory();
  const long before = statusKb("VmRSS:");
  long held = 0, peak = 0;
  {
    kdms::DomainConfigData document;
    if (!kdms::KDomainConfigParser().parseFile(argv[1], true, true, info, false, document))
      return 1;
    peak = statusKb("VmHWM:");
    // What the document itself holds, once its tree's memory is given back.
    kdms::returnFreeMemory();
    held = statusKb("VmRSS:");
  }
  kdms::returnFreeMemory();
  std::printf("%ld %ld %ld %ld\n", before, peak, held, statusKb("VmRSS:"));
  return 0;
}

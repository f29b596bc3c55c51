/*
 * Reads the whole file into memory and walks its section headers to the dynamic section, whose
 * DT_NEEDED entries hold offsets into the string table that sh_link points to. A file or section
 * that fails a check adds no names.
 */
#include "bench/elf_needed.h"

#include <elf.h>

#include <cstring>

#include "tests/support/files.h"

namespace bench {

std::vector<std::string> neededLibraries(const std::string& path) {
  std::vector<std::string> names;
  std::string file;
  if (!testsupport::tryReadFile(path, &file) || file.size() < sizeof(Elf64_Ehdr) ||
      std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 || file[EI_CLASS] != ELFCLASS64)
    return names;
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  // Subtracting only after the first test keeps the sum from wrapping: in a 100-byte file, offset
  // 90 with size 20 fails because 20 > 10.
  const auto within = [&](uint64_t offset, uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
  };
  if (header.e_shentsize != sizeof(Elf64_Shdr) ||
      !within(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr)))
    return names;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[section.sh_link];
    if (!within(section.sh_offset, section.sh_size) || !within(strings.sh_offset, strings.sh_size))
      continue;
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, file.data() + section.sh_offset + at, sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
      const char* name = file.data() + strings.sh_offset + entry.d_un.d_val;
      // The length is capped at the end of the string table, so a name without a terminator is not
      // read past it.
      names.emplace_back(name, strnlen(name, strings.sh_size - entry.d_un.d_val));
    }
  }
  return names;
}

}  // namespace bench

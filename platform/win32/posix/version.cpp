/*
 * Answers version queries from a note stored in an ELF file, and names the Flatpak or Snap package
 * the process runs in. The size and data calls both open the file afresh, check its identification
 * bytes, walk its section headers and search each note section for the version record. The data
 * call wraps that record in a block laid out as on Windows, and the query call then works on that
 * block alone, without the file. The package name is independent of all this and comes from the
 * sandbox's info file or the environment.
 */
#include "platform/win32/posix/version.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/path_form.h"
#include "platform/win32/posix/text.h"
#include "platform/win32/posix/internal/system_calls.h"

namespace win32posix {
namespace {

// Compared with its terminator, which ELF counts in a note's name size: 8 bytes here.
constexpr char kNoteOwner[] = "Version";
constexpr uint32_t kNoteType = 1;

// The block GetFileVersionInfoW gives, in the layout of VS_VERSIONINFO.
struct VersionBlock {
  WORD length;
  WORD valueLength;
  WORD type;
  // Exactly the 15 characters of kBlockKey and its terminator.
  WCHAR key[16];
  // Three WORDs and the key take 38 bytes; these two bring `value` to offset 40, a multiple of 4.
  WORD padding;
  VS_FIXEDFILEINFO value;
};
static_assert(offsetof(VersionBlock, value) % 4 == 0, "fixed information is 32-bit aligned");
constexpr char16_t kBlockKey[] = u"VS_VERSION_INFO";

// All or nothing: pread may return less than asked, so it is repeated until `size` bytes are in.
// End of file before that is a failure, and `out` may then be partly written.
bool readAt(int file, uint64_t offset, void* out, size_t size) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t got = sys::pread(file, static_cast<char*>(out) + done, size - done,
                              static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
constexpr uint32_t align4(uint32_t value) { return (value + 3u) & ~3u; }

// Walks the notes of one note section for ours.
bool findInNotes(const std::vector<char>& notes, VS_FIXEDFILEINFO* info) {
  size_t at = 0;
  // `at` never passes the end, because `next` is checked below, so this unsigned subtraction
  // cannot wrap.
  while (notes.size() - at >= 12) {
    // Name size, descriptor size and type. With sizes 5 and 6 at offset 0, the name starts at 12,
    // the descriptor at 20 and the next note at 28.
    uint32_t header[3];
    std::memcpy(header, notes.data() + at, sizeof header);
    const uint64_t name = at + 12;
    const uint64_t descriptor = name + align4(header[0]);
    const uint64_t next = descriptor + align4(header[1]);
    // The raw sizes are checked besides `next` because align4 wraps near the 32-bit limit:
    // 0xFFFFFFFE rounds to 0, and `next` alone would look harmless.
    if (header[0] > notes.size() || header[1] > notes.size() || next > notes.size()) return false;
    if (header[2] == kNoteType && header[0] == sizeof kNoteOwner &&
        std::memcmp(notes.data() + name, kNoteOwner, sizeof kNoteOwner) == 0 &&
        header[1] == sizeof(VS_FIXEDFILEINFO)) {
      std::memcpy(info, notes.data() + descriptor, sizeof *info);
      // A matching note with a wrong signature ends the search of this section; later notes in it
      // are not tried.
      return info->dwSignature == VS_FFI_SIGNATURE;
    }
    at = static_cast<size_t>(next);
  }
  return false;
}

// One body for both ELF classes, whose headers differ in field widths. The entry size must equal
// sizeof(Section), since the table is stepped through by that size.
template <typename Header, typename Section>
DWORD findNote(int file, VS_FIXEDFILEINFO* info) {
  Header header;
  if (!readAt(file, 0, &header, sizeof header) || header.e_shentsize != sizeof(Section))
    return ERROR_BAD_FORMAT;
  // Bounds the allocation below, as the section size comes from the file and may be nonsense.
  // Larger sections are passed over.
  constexpr uint64_t kMostNoteBytes = 1u << 20;
  for (uint64_t i = 0; i < header.e_shnum; ++i) {
    Section section;
    if (!readAt(file, header.e_shoff + i * sizeof(Section), &section, sizeof section))
      return ERROR_BAD_FORMAT;
    if (section.sh_type != SHT_NOTE || section.sh_size > kMostNoteBytes) continue;
    std::vector<char> notes(static_cast<size_t>(section.sh_size));
    // Unreadable contents skip just this section, while an unreadable section header above fails
    // the whole file.
    if (!readAt(file, section.sh_offset, notes.data(), notes.size())) continue;
    if (findInNotes(notes, info)) return ERROR_SUCCESS;
  }
  return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

// Any failure to open is reported as file not found. After that, `result` stays ERROR_BAD_FORMAT
// unless a search runs, and every path reaches the close.
DWORD readVersion(LPCWSTR path, VS_FIXEDFILEINFO* info) {
  const std::string file = posixPath(path);
  const int fd = file.empty() ? -1 : sys::open(file.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return ERROR_FILE_NOT_FOUND;
  unsigned char ident[EI_NIDENT];
  DWORD result = ERROR_BAD_FORMAT;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr unsigned char kOwnOrder = ELFDATA2LSB;
#else
  constexpr unsigned char kOwnOrder = ELFDATA2MSB;
#endif
  // The headers are read straight into structures without swapping bytes, so a file of the other
  // byte order is refused.
  if (readAt(fd, 0, ident, sizeof ident) && std::memcmp(ident, ELFMAG, SELFMAG) == 0 &&
      ident[EI_DATA] == kOwnOrder) {
    if (ident[EI_CLASS] == ELFCLASS64) result = findNote<Elf64_Ehdr, Elf64_Shdr>(fd, info);
    if (ident[EI_CLASS] == ELFCLASS32) result = findNote<Elf32_Ehdr, Elf32_Shdr>(fd, info);
  }
  sys::close(fd);
  return result;
}

// The name of the sandbox's application in /.flatpak-info ("name=" in
// the [Application] group).
std::string flatpakApplication() {
  std::ifstream info("/.flatpak-info");
  std::string line;
  bool inApplication = false;
  while (std::getline(info, line)) {
    if (!line.empty() && line[0] == '[') {
      // Every group line sets this anew, so a "name=" in another group is ignored. Without the
      // file the loop never runs and the result is empty.
      inApplication = line == "[Application]";
    } else if (inApplication && line.compare(0, 5, "name=") == 0) {
      return line.substr(5);
    }
  }
  return std::string();
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The info file goes before the environment, and Flatpak before Snap. The suffix keeps the two
// kinds apart: a snap "demo" gives "demo_snap". Empty means no package.
std::string packageFamily() {
  std::string id = flatpakApplication();
  if (id.empty()) id = variable("FLATPAK_ID");
  if (!id.empty()) return id + "_flatpak";
  std::string snap = variable("SNAP_INSTANCE_NAME");
  if (snap.empty()) snap = variable("SNAP_NAME");
  if (!snap.empty()) return snap + "_snap";
  return std::string();
}

}  // namespace
}  // namespace win32posix

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
  if (handle != nullptr) *handle = 0;
  VS_FIXEDFILEINFO info;
  const DWORD error = win32posix::readVersion(path, &info);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  // The same for every file, as the block holds nothing but the fixed information; the file is
  // read only to learn whether it has any.
  return sizeof(win32posix::VersionBlock);
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR path, DWORD /*handle*/, DWORD size, LPVOID data) {
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Filled here and copied out at the very end, so `data` is untouched on failure. The zeroing
  // also clears the padding.
  win32posix::VersionBlock block{};
  const DWORD error = win32posix::readVersion(path, &block.value);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  if (size < sizeof block) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  block.length = sizeof block;
  block.valueLength = sizeof block.value;
  block.type = 0;
  std::memcpy(block.key, win32posix::kBlockKey, sizeof win32posix::kBlockKey);
  std::memcpy(data, &block, sizeof block);
  return TRUE;
}

// `value` is pointed into the caller's block, so it is good only as long as that block is. At
// least the 40 bytes before the fixed information must be readable.
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length) {
  if (block == nullptr || subBlock == nullptr || value == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32posix::VersionBlock header;
  // Copied out so that the caller's buffer needs no particular alignment for the checks.
  std::memcpy(&header, block, offsetof(win32posix::VersionBlock, value));
  // Only the root query "\\" is answered; the block has no string tables.
  const bool root = subBlock[0] == u'\\' && subBlock[1] == 0;
  if (!root || header.length < sizeof header || header.valueLength != sizeof(VS_FIXEDFILEINFO) ||
      std::memcmp(header.key, win32posix::kBlockKey, sizeof win32posix::kBlockKey) != 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *value = static_cast<BYTE*>(const_cast<void*>(block)) + offsetof(win32posix::VersionBlock, value);
  if (length != nullptr) *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

// Errors are the return value here, not the last error. A caller can ask with a null `name` first,
// then call again with a buffer of the length received.
LONG WINAPI GetCurrentPackageFamilyName(UINT32* length, PWSTR name) {
  if (length == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  const std::string family = win32posix::packageFamily();
  if (family.empty()) return APPMODEL_ERROR_NO_PACKAGE;
  // The length -1 makes the count include the terminator: "demo_snap" needs 10 units.
  const int units = MultiByteToWideChar(CP_UTF8, 0, family.c_str(), -1, nullptr, 0);
  if (units <= 0) return APPMODEL_ERROR_NO_PACKAGE;
  const UINT32 needed = static_cast<UINT32>(units);
  if (name == nullptr || *length < needed) {
    *length = needed;
    return static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER);
  }
  MultiByteToWideChar(CP_UTF8, 0, family.c_str(), -1, name, units);
  *length = needed;
  return static_cast<LONG>(ERROR_SUCCESS);
}

}  // extern "C"

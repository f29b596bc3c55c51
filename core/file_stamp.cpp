/*
 * Fills a stamp from one attribute query by path; an early return leaves size and times at zero
 * but keeps the companion, so stamps of a missing file still differ when their companions do.
 */
#include "core/file_stamp.h"

#include <utility>

#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"

namespace kdms {
namespace {

uint64_t ticksOf(const FILETIME& time) {
  // Widened before the shift, because shifting a 32-bit DWORD by 32 is undefined.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

FileStamp fileStampOf(const std::string& path, std::string companion) {
  FileStamp stamp;
  stamp.companion = std::move(companion);
  if (path.empty()) return stamp;
  const WString wide = utf8ToWide(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
    return stamp;
  stamp.exists = true;
  stamp.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.lastWrite = ticksOf(data.ftLastWriteTime);
  stamp.created = ticksOf(data.ftCreationTime);
  return stamp;
}

}  // namespace kdms

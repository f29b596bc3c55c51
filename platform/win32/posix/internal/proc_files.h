// Reading the files of /proc. Internal to posix/.
#pragma once

#include <string>

#include "platform/win32/posix/types.h"

namespace win32posix {

// The /proc folder of the process `id`, opened as a folder (close() it);
// -1 when there is no such process.
int openProcFolder(DWORD id);

// The file or link `name` of the process `id` read by its path, without
// opening the process's folder: for a walk over every process.
bool readProcFile(DWORD id, const char* name, std::string* content);
bool readProcLink(DWORD id, const char* name, std::string* target);

// The whole of the file `name` below an open folder.
bool readFileAt(int folder, const char* name, std::string* content);

// The target of the link `name` below an open folder.
bool readLinkAt(int folder, const char* name, std::string* target);

}  // namespace win32posix

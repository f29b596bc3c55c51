// The one door to the operating system. Code above it is written as it
// would be for Windows and calls the Windows API subset declared here: on
// Windows that is the system's own headers; elsewhere it is our
// implementation over POSIX in posix/, which behaves as the callers expect
// the real functions to behave.
//
// The rules of the seam:
// - No system header (<unistd.h>, <dlfcn.h>, <pthread.h>, <sys/...>) is
//   included anywhere but posix/, the tools included:
//   tools/checks/seam_includes.sh fails the suite when one is. Tests and
//   benchmarks are left out of that check; they keep theirs behind small
//   helpers of their own.
// - Only the subset the code calls is declared, one header per area
//   (types, error, handle, text, module, file, file attributes, security,
//   toolhelp, shell, version, registry, sync, thread pool, processor), with
//   a source each where the area has code.
// - Every known difference from Windows is written down next to the
//   declaration it concerns.
// - Kernel objects share one handle model and one CloseHandle.
// - The layer is linked into every module that needs it (the library and
//   the configuration center each hold a copy), so nothing it keeps for the
//   whole process may rely on being the only copy: state shared between
//   modules or processes lives in the system (files, locks), not in a
//   variable of the layer.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlwapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <share.h>
#include <stdio.h>
#else
#include "platform/win32/posix/win32_posix.h"
#include "platform/win32/posix/file_attributes.h"
#endif

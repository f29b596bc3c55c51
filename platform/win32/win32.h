// The subset of the Windows API the library calls. On Windows this is the
// system's own headers; elsewhere it is our implementation over POSIX, which
// behaves as the library expects the real functions to behave.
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
#else
#include "platform/win32/posix/win32_posix.h"
#endif

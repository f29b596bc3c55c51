// Windows-shaped declarations implemented over POSIX, one header per area.
// Only what the library, its tools and its tests call is here; names,
// types, constants and results follow the Windows API so that the same
// callers build against <windows.h>. Each area's header writes down where
// it knowingly differs from Windows.
//
// Paths: every path taken may use "\" or "/" as separator; every path
// returned uses "\". A Windows-form path "\a\b" names the POSIX path "/a/b".
#pragma once

#include "platform/win32/posix/types.h"
#include "platform/win32/posix/error.h"
#include "platform/win32/posix/handle.h"
#include "platform/win32/posix/text.h"
#include "platform/win32/posix/module.h"
#include "platform/win32/posix/file.h"
#include "platform/win32/posix/security.h"
#include "platform/win32/posix/toolhelp.h"
#include "platform/win32/posix/shell.h"
#include "platform/win32/posix/version.h"
#include "platform/win32/posix/registry.h"
#include "platform/win32/posix/sync.h"
#include "platform/win32/posix/threadpool.h"
#include "platform/win32/posix/processor.h"
#include "platform/win32/posix/heap.h"

// UTF-16 text as the platform's wide strings hold it.
#pragma once

#include <string>

#include "platform/win32/win32.h"

using WString = std::basic_string<WCHAR>;

// A wide literal in the platform's wide character type.
#ifdef _WIN32
#define WIDE(s) L##s
#else
#define WIDE(s) u##s
#endif

# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (i686-w64-mingw32)
# and runs the built programs (ctest, try_run) under 32-bit Wine.
#
#   cmake -S . -B build-win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#     -DDSVC_WINDEPS_PREFIX="$(tools/setup/windows-deps.sh | tail -n 1)"
#
# DSVC_WINDEPS_PREFIX is the prefix of cross-built JsonCpp, Crypto++ and
# GoogleTest; the environment variable of that name is used when the cache
# variable is not given.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DSVC_MINGW_TRIPLET i686-w64-mingw32)
# The posix threading model: the win32 one has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${DSVC_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DSVC_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DSVC_MINGW_TRIPLET}-windres)

if(NOT DSVC_WINDEPS_PREFIX AND DEFINED ENV{DSVC_WINDEPS_PREFIX})
  set(DSVC_WINDEPS_PREFIX "$ENV{DSVC_WINDEPS_PREFIX}")
endif()
set(DSVC_WINDEPS_PREFIX "${DSVC_WINDEPS_PREFIX}" CACHE PATH
    "Prefix of the cross-built dependencies (last line printed by tools/setup/windows-deps.sh)")
# try_compile projects read this file again; give them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DSVC_WINDEPS_PREFIX)

# Headers, libraries and packages come from the target's trees only;
# programs (pkg-config, code generators) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${DSVC_MINGW_TRIPLET})
if(DSVC_WINDEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${DSVC_WINDEPS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${DSVC_WINDEPS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the prefix's .pc files and none of the host's.
if(DSVC_WINDEPS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${DSVC_WINDEPS_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${DSVC_MINGW_TRIPLET}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Every binary carries its own C, C++ and thread runtime, so no mingw DLL
# (libgcc_s, libstdc++, libwinpthread) has to sit beside it. -static rather
# than -static-libgcc -static-libstdc++: only -static also takes winpthread
# from its archive, which the posix threading model pulls into every module.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests run under 32-bit Wine, in a Wine prefix inside the build folder.
set(DSVC_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
    "Wine prefix the cross-built programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${DSVC_WINE_PREFIX}")

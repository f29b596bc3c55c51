# The libraries the layers build on, as imported targets:
# dsvc::jsoncpp for JsonCpp.

# A Windows build pointed at another prefix of cross-built dependencies
# finds them afresh rather than keeping what it found in the old one.
if(NOT "${DSVC_WINDEPS_PREFIX}" STREQUAL "${DSVC_DEPENDENCIES_FOUND_IN}")
  unset(__pkg_config_checked_JSONCPP CACHE)
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(name IN LISTS cached)
    if(name MATCHES "^pkgcfg_lib_JSONCPP_")
      unset(${name} CACHE)
    endif()
  endforeach()
  unset(CRYPTOPP_INCLUDE_DIR CACHE)
  unset(CRYPTOPP_LIBRARY CACHE)
  unset(DSVC_CRYPTOPP_ARCHIVE CACHE)
  unset(DSVC_SQLITE3_ARCHIVE CACHE)
  unset(GTest_DIR CACHE)
  set(DSVC_DEPENDENCIES_FOUND_IN "${DSVC_WINDEPS_PREFIX}" CACHE INTERNAL "")
endif()
if(NOT TARGET dsvc::jsoncpp)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET GLOBAL jsoncpp)
  add_library(dsvc::jsoncpp ALIAS PkgConfig::JSONCPP)
endif()

# How the programs and the library link Crypto++ and SQLite. Statically
# (the default): the archives of Debian's -dev packages, as the Windows DLL
# links its dependencies; a program folder then carries no relocations of
# shared copies, no version skew against the system's, and only the code
# it calls. Shared (OFF, as make deb builds): the system's libraries, which
# the distribution's security updates reach and dpkg-shlibdeps names in
# the package's Depends. JsonCpp is shared either way: Debian ships no
# archive of it. The Windows build links its cross-built dependencies as
# they were built.
option(DSVC_STATIC_DEPS "Link Crypto++ and SQLite from their static archives" ON)
if(DSVC_STATIC_DEPS AND NOT WIN32)
  find_library(DSVC_CRYPTOPP_ARCHIVE NAMES libcrypto++.a libcryptopp.a)
  find_library(DSVC_SQLITE3_ARCHIVE NAMES libsqlite3.a)
  if(NOT DSVC_CRYPTOPP_ARCHIVE OR NOT DSVC_SQLITE3_ARCHIVE)
    message(FATAL_ERROR "static archives of Crypto++ and SQLite not found (Debian: libcrypto++-dev, "
                        "libsqlite3-dev); configure with -DDSVC_STATIC_DEPS=OFF to link the shared ones")
  endif()
  # Found before the layers look: FindSQLite3 keeps a target it finds made.
  find_path(SQLite3_INCLUDE_DIR sqlite3.h)
  find_package(Threads REQUIRED)
  add_library(SQLite::SQLite3 UNKNOWN IMPORTED)
  set_target_properties(SQLite::SQLite3 PROPERTIES
    IMPORTED_LOCATION ${DSVC_SQLITE3_ARCHIVE}
    INTERFACE_INCLUDE_DIRECTORIES ${SQLite3_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "m;${CMAKE_DL_LIBS};Threads::Threads")
  set(SQLite3_LIBRARY ${DSVC_SQLITE3_ARCHIVE})
  set(CRYPTOPP_LIBRARY ${DSVC_CRYPTOPP_ARCHIVE})
  # Each function and object in a section of its own, so that the linker
  # drops what nothing calls.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
endif()

# dsvc::cryptopp for Crypto++, included as <cryptopp/...>. Point
# CRYPTOPP_INCLUDE_DIR (the folder holding cryptopp/) and CRYPTOPP_LIBRARY at
# another build of it, or define dsvc::cryptopp before this file runs.
if(NOT TARGET dsvc::cryptopp)
  find_path(CRYPTOPP_INCLUDE_DIR cryptopp/cryptlib.h)
  find_library(CRYPTOPP_LIBRARY NAMES crypto++ cryptopp)
  if(NOT CRYPTOPP_INCLUDE_DIR OR NOT CRYPTOPP_LIBRARY)
    message(FATAL_ERROR "Crypto++ not found (Debian: libcrypto++-dev); "
                        "set CRYPTOPP_INCLUDE_DIR and CRYPTOPP_LIBRARY")
  endif()
  add_library(dsvc::cryptopp UNKNOWN IMPORTED GLOBAL)
  set_target_properties(dsvc::cryptopp PROPERTIES
    IMPORTED_LOCATION ${CRYPTOPP_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${CRYPTOPP_INCLUDE_DIR})
endif()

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
# JsonCpp statically, with position-independent code, from the prefix
# tools/setup/jsoncpp-static.sh builds out of Debian's source package (make
# run, test and bench pass it): the library then loads no shared JsonCpp,
# and its version script and --exclude-libs keep JsonCpp's symbols hidden.
# Without the prefix, or linking the shared packages (DSVC_STATIC_DEPS OFF,
# as make deb does), the shared libjsoncpp.
set(DSVC_JSONCPP_PREFIX "" CACHE PATH
    "Prefix of a static JsonCpp built with -fPIC (tools/setup/jsoncpp-static.sh); empty: the shared one")
option(DSVC_STATIC_DEPS "Link Crypto++, SQLite and (with DSVC_JSONCPP_PREFIX) JsonCpp statically" ON)
if(NOT TARGET dsvc::jsoncpp AND DSVC_STATIC_DEPS AND DSVC_JSONCPP_PREFIX AND NOT WIN32)
  if(NOT EXISTS ${DSVC_JSONCPP_PREFIX}/lib/libjsoncpp.a OR
     NOT EXISTS ${DSVC_JSONCPP_PREFIX}/include/json/json.h)
    message(FATAL_ERROR "DSVC_JSONCPP_PREFIX ${DSVC_JSONCPP_PREFIX} holds no static JsonCpp: "
                        "run tools/setup/jsoncpp-static.sh")
  endif()
  add_library(dsvc_jsoncpp_static STATIC IMPORTED GLOBAL)
  set_target_properties(dsvc_jsoncpp_static PROPERTIES
    IMPORTED_LOCATION ${DSVC_JSONCPP_PREFIX}/lib/libjsoncpp.a
    INTERFACE_INCLUDE_DIRECTORIES ${DSVC_JSONCPP_PREFIX}/include)
  add_library(dsvc::jsoncpp ALIAS dsvc_jsoncpp_static)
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
# the package's Depends. Debian ships no archive of JsonCpp: it comes
# from DSVC_JSONCPP_PREFIX, above. The Windows build links its cross-built
# dependencies as they were built.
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

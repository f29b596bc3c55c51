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
  unset(GTest_DIR CACHE)
  set(DSVC_DEPENDENCIES_FOUND_IN "${DSVC_WINDEPS_PREFIX}" CACHE INTERNAL "")
endif()
if(NOT TARGET dsvc::jsoncpp)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET GLOBAL jsoncpp)
  add_library(dsvc::jsoncpp ALIAS PkgConfig::JSONCPP)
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

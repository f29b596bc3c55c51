# The libraries the layers build on, as imported targets:
# dsvc::jsoncpp for JsonCpp.
if(NOT TARGET dsvc::jsoncpp)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET GLOBAL jsoncpp)
  add_library(dsvc::jsoncpp ALIAS PkgConfig::JSONCPP)
endif()

# `make deb`: two Debian packages from the install rules (cmake/install.cmake).
#   domainsvc      the library, the program folder with domainctl, the
#                  settings, the manual and the bash completion
#   domainsvc-dev  the header, the namelink, the CMake and pkg-config files
# The library's dependencies are found by dpkg-shlibdeps. A package is best
# built from a tree configured for /usr (tools/package/build-deb.sh), so
# that the library lands in Debian's multiarch folder and the settings in
# /etc.
if(WIN32)
  return()
endif()

set(DSVC_PACKAGE_MAINTAINER "Domain service library maintainers <domainsvc@localhost>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME domainsvc)
set(CPACK_PACKAGE_VENDOR "Veltrano")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DSVC_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME domainsvc)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"where the suite's network services live: library and domainctl
The domain service library tells the office suite's programs at which host,
and under which URL root, a named network service lives, from a chain of
configuration sources. This package holds the shared library, the suite's
program folder with the configuration center and the domainctl tool.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME domainsvc-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "domainsvc (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"where the suite's network services live: development files
The header of the domain service library's C interface, with the files
through which CMake (find_package(domainsvc)) and pkg-config find it.")

# The settings are an operator's to edit: dpkg keeps them over an upgrade.
# The shlibs file lets packages built against the library depend on it.
set(DSVC_CONTROL_DIR ${CMAKE_BINARY_DIR}/install/debian)
if(IS_ABSOLUTE "${DSVC_INSTALL_SETTINGS_DIR}")
  set(settings_file ${DSVC_INSTALL_SETTINGS_DIR}/optionhub.json)
else()
  set(settings_file ${CMAKE_INSTALL_PREFIX}/${DSVC_INSTALL_SETTINGS_DIR}/optionhub.json)
endif()
file(WRITE ${DSVC_CONTROL_DIR}/conffiles "${settings_file}\n")
file(WRITE ${DSVC_CONTROL_DIR}/shlibs
     "libdomainsvc ${PROJECT_VERSION_MAJOR} domainsvc (>= ${PROJECT_VERSION})\n")
# The maintainer scripts register the install root in the machine's
# registry hive after install and remove it before a removal; they run
# ldconfig as CPack's own scripts would.
set(DSVC_INSTALL_ROOT_FULL ${CMAKE_INSTALL_PREFIX}/${DSVC_INSTALL_ROOT_DIR})
configure_file(${CMAKE_SOURCE_DIR}/tools/package/registry.sh.in ${DSVC_CONTROL_DIR}/registry.sh @ONLY)
file(READ ${DSVC_CONTROL_DIR}/registry.sh DSVC_REGISTRY_SH)
foreach(script IN ITEMS postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/tools/package/${script}.in ${DSVC_CONTROL_DIR}/${script} @ONLY)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${DSVC_CONTROL_DIR}/conffiles;${DSVC_CONTROL_DIR}/shlibs;${DSVC_CONTROL_DIR}/postinst;${DSVC_CONTROL_DIR}/prerm;${DSVC_CONTROL_DIR}/postrm")

# Debian wants each package's licence in its documentation folder.
install(FILES ${CMAKE_SOURCE_DIR}/tools/package/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/domainsvc COMPONENT Runtime)
install(FILES ${CMAKE_SOURCE_DIR}/tools/package/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/domainsvc-dev COMPONENT Development)

include(CPack)

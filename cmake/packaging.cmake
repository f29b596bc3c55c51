# `make deb`: three Debian packages from the install rules (cmake/install.cmake).
#   libdomainsvc1  the library (named after its SONAME, as Debian's policy
#                  asks of a shared library) and its system modules
#   domainsvc      the program folder with domainctl, the settings, the
#                  manual and the bash completion
#   domainsvc-dev  the header, the namelink, the CMake and pkg-config files
#                  and the C interface's manual
# The library's dependencies are found by dpkg-shlibdeps. A package is best
# built from a tree configured for /usr (tools/package/build-deb.sh), so
# that the library lands in Debian's multiarch folder and the settings in
# /etc.
if(WIN32)
  return()
endif()

set(DSVC_PACKAGE_MAINTAINER_DEFAULT "Domain service library maintainers <maintainers@domainsvc.example.org>")
set(DSVC_PACKAGE_MAINTAINER "${DSVC_PACKAGE_MAINTAINER_DEFAULT}"
    CACHE STRING "The Maintainer field of the Debian packages")
# A mail host without a domain is one Debian refuses: such a value gives
# way to the default.
if(DSVC_PACKAGE_MAINTAINER MATCHES "@[^.>]*>$")
  set(DSVC_PACKAGE_MAINTAINER "${DSVC_PACKAGE_MAINTAINER_DEFAULT}"
      CACHE STRING "The Maintainer field of the Debian packages" FORCE)
endif()

set(CPACK_PACKAGE_NAME domainsvc)
set(CPACK_PACKAGE_VENDOR "Veltrano")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Library Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DSVC_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libdomainsvc1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "domainsvc (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
"where the suite's network services live: shared library
The domain service library tells the office suite's programs at which host,
and under which URL root, a named network service lives, from a chain of
configuration sources. This package holds the shared library; the suite's
program folder, which it takes its settings from, is in domainsvc.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME domainsvc)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
# passwd: groupadd, for the group that may read the cipher key. libcurl4:
# domainctl fetch loads libcurl.so.4 when it runs (the loader does not see
# it, so dpkg-shlibdeps cannot); 7.85 for CURLOPT_PROTOCOLS_STR.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "libdomainsvc1 (= ${PROJECT_VERSION}), passwd, libcurl4 (>= 7.85.0)")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"where the suite's network services live: program folder and domainctl
The domain service library tells the office suite's programs at which host,
and under which URL root, a named network service lives, from a chain of
configuration sources. This package holds the suite's program folder with
the configuration center, its settings and the domainctl tool.")
# domainctl needs the library of libdomainsvc1, which this package depends
# on by name: dpkg-shlibdeps finds it in that package's tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/Library${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME domainsvc-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libdomainsvc1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"where the suite's network services live: development files
The header of the domain service library's C interface and its manual, with
the files through which CMake (find_package(domainsvc)) and pkg-config find
it.")

# The settings are an operator's to edit: dpkg keeps them over an upgrade.
# The library's package has the shlibs file, so that packages built against
# it depend on it, and runs ldconfig by dpkg's trigger.
set(DSVC_CONTROL_DIR ${CMAKE_BINARY_DIR}/install/debian)
if(IS_ABSOLUTE "${DSVC_INSTALL_SETTINGS_DIR}")
  set(DSVC_SETTINGS_FULL_DIR ${DSVC_INSTALL_SETTINGS_DIR})
else()
  set(DSVC_SETTINGS_FULL_DIR ${CMAKE_INSTALL_PREFIX}/${DSVC_INSTALL_SETTINGS_DIR})
endif()
file(WRITE ${DSVC_CONTROL_DIR}/runtime/conffiles "${DSVC_SETTINGS_FULL_DIR}/optionhub.json\n")
file(WRITE ${DSVC_CONTROL_DIR}/library/shlibs
     "libdomainsvc ${PROJECT_VERSION_MAJOR} libdomainsvc1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${DSVC_CONTROL_DIR}/library/triggers "activate-noawait ldconfig\n")
# The maintainer scripts of domainsvc register the install root in the
# machine's registry hive after install and remove it before a removal,
# make the group that may read the cipher key, and on a purge take away
# what the package made, naming what an operator added.
set(DSVC_INSTALL_ROOT_FULL ${CMAKE_INSTALL_PREFIX}/${DSVC_INSTALL_ROOT_DIR})
set(DSVC_PROGRAM_FULL_DIR ${CMAKE_INSTALL_PREFIX}/${DSVC_INSTALL_PROGRAM_DIR})
configure_file(${CMAKE_SOURCE_DIR}/tools/package/registry.sh.in ${DSVC_CONTROL_DIR}/registry.sh @ONLY)
file(READ ${DSVC_CONTROL_DIR}/registry.sh DSVC_REGISTRY_SH)
foreach(script IN ITEMS postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/tools/package/${script}.in ${DSVC_CONTROL_DIR}/runtime/${script} @ONLY)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    "${DSVC_CONTROL_DIR}/library/shlibs;${DSVC_CONTROL_DIR}/library/triggers")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${DSVC_CONTROL_DIR}/runtime/conffiles;${DSVC_CONTROL_DIR}/runtime/postinst;${DSVC_CONTROL_DIR}/runtime/prerm;${DSVC_CONTROL_DIR}/runtime/postrm")

# Debian wants each package's licence and, for a native package, its
# changelog in its documentation folder.
configure_file(${CMAKE_SOURCE_DIR}/tools/package/changelog.in ${DSVC_CONTROL_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${DSVC_CONTROL_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${DSVC_CONTROL_DIR}/changelog > ${DSVC_CONTROL_DIR}/changelog.gz
  DEPENDS ${DSVC_CONTROL_DIR}/changelog
  VERBATIM)
add_custom_target(dsvc_package_changelog ALL DEPENDS ${DSVC_CONTROL_DIR}/changelog.gz)
foreach(component IN ITEMS Library Runtime Development)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/package/copyright ${DSVC_CONTROL_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component})
endforeach()

include(CPack)

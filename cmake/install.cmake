# What `cmake --install` lays out (Linux; the suite's own installer lays out
# the Windows program folder):
#
#   <includedir>/domain_service.h                 the C interface
#   <libdir>/libdomainsvc.so.1.0.0, .so.1, .so    the library (SONAME .so.1)
#   <libdir>/cmake/domainsvc/                     find_package(domainsvc CONFIG)
#   <libdir>/pkgconfig/domainsvc.pc               pkg-config domainsvc
#   <libdir>/domainsvc/                           the suite's install root
#   <libdir>/domainsvc/dazidu6/                   its program folder: domainctl,
#       optionhub.dll, pkghost.dll, brq.dll, and links to the library and
#       to the settings
#   <sysconfdir>/domainsvc/optionhub.json         the configuration center's settings
#   <sysconfdir>/domainsvc/domaincfg.key          not installed: the deployment's cipher
#       key, which the program folder's link of that name points at
#   DSVC_SYSTEM_DIR                               the POSIX layer's version.dll and
#       kernel32.dll, when it names a folder outside the build (make deb:
#       <libdir>/domainsvc/system)
#   <bindir>/domainctl                            a link to the program folder's
#   <mandir>/man1/domainctl.1.gz, <datadir>/bash-completion/completions/domainctl
#   <mandir>/man3/domain_service.3.gz             the C interface's manual (-dev)
#
# The program folder is laid out as in the build: a host in it finds the
# library beside itself ($ORIGIN) and, by the marker, the folder itself as
# the suite's program folder, so domainctl reached through the link in
# <bindir> (the kernel names the link's target as the executable) reads the
# configuration center and the settings installed with it. The settings live
# in <sysconfdir> so that a package keeps an operator's edits, and the
# cipher key beside them, where a group may read it (docs/operating.md).
#
# Components: Library (the library and the POSIX layer's system modules it
# loads), Runtime (program folder, settings, manual, completion) and
# Development (header, namelink, CMake and pkg-config files, the C manual).
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The SONAME carries the major version: a new major version is a new ABI.
set_target_properties(domainsvc PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
set(DSVC_SONAME_FILE
    ${CMAKE_SHARED_LIBRARY_PREFIX}domainsvc${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})

set(DSVC_INSTALL_ROOT_DIR ${CMAKE_INSTALL_LIBDIR}/domainsvc)
set(DSVC_INSTALL_PROGRAM_DIR ${DSVC_INSTALL_ROOT_DIR}/dazidu6)
set(DSVC_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/domainsvc)
# Debian's /usr installs its settings in /etc: the absolute folder then,
# the folder below the prefix otherwise.
if(CMAKE_INSTALL_FULL_SYSCONFDIR STREQUAL "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}")
  set(DSVC_INSTALL_SETTINGS_DIR ${CMAKE_INSTALL_SYSCONFDIR}/domainsvc)
else()
  set(DSVC_INSTALL_SETTINGS_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/domainsvc)
endif()

# The folders outside any prefix this tree installs to (the settings in
# /etc, the system modules where DSVC_SYSTEM_DIR says): an install into a
# prefix of one's own writes there too.
set(DSVC_INSTALL_ABSOLUTE_DIRS "")
foreach(dir IN ITEMS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR
                     CMAKE_INSTALL_DATADIR CMAKE_INSTALL_MANDIR DSVC_INSTALL_SETTINGS_DIR)
  if(IS_ABSOLUTE "${${dir}}")
    list(APPEND DSVC_INSTALL_ABSOLUTE_DIRS "${${dir}}")
  endif()
endforeach()

# Links, made here and installed as links. Within the prefix they are
# relative, so that the tree works under any prefix; a link to a folder
# given as an absolute path (/etc) is absolute, as Debian wants links
# between top-level folders.
set(DSVC_LINKS_DIR ${CMAKE_BINARY_DIR}/install-links)
function(dsvc_install_link name from_dir to_path component)
  if(IS_ABSOLUTE "${to_path}")
    set(target "${to_path}")
  else()
    set(full_from_dir "${from_dir}")
    if(NOT IS_ABSOLUTE "${from_dir}")
      set(full_from_dir "${CMAKE_INSTALL_PREFIX}/${from_dir}")
    endif()
    file(RELATIVE_PATH target "${full_from_dir}" "${CMAKE_INSTALL_PREFIX}/${to_path}")
  endif()
  file(MAKE_DIRECTORY ${DSVC_LINKS_DIR}/${component})
  file(CREATE_LINK "${target}" ${DSVC_LINKS_DIR}/${component}/${name} SYMBOLIC)
  install(FILES ${DSVC_LINKS_DIR}/${component}/${name} DESTINATION "${from_dir}" COMPONENT ${component})
endfunction()

# The library and its C interface.
install(TARGETS domainsvc EXPORT domainsvcTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Library NAMELINK_COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/domain_service.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

# The program folder.
install(TARGETS domainctl RUNTIME DESTINATION ${DSVC_INSTALL_PROGRAM_DIR} COMPONENT Runtime)
install(TARGETS optionhub LIBRARY DESTINATION ${DSVC_INSTALL_PROGRAM_DIR} COMPONENT Runtime)
if(TARGET pkghost)
  install(TARGETS pkghost LIBRARY DESTINATION ${DSVC_INSTALL_PROGRAM_DIR} COMPONENT Runtime)
endif()
install(FILES ${DSVC_BIN_DIR}/brq.dll DESTINATION ${DSVC_INSTALL_PROGRAM_DIR} COMPONENT Runtime)
# The POSIX layer's system modules go where the library was told to look
# for them (DSVC_SYSTEM_DIR, an absolute folder); a tree that looks in its
# own build folder keeps them there.
if(TARGET dsvc_system_modules AND NOT DSVC_SYSTEM_DIR STREQUAL "${CMAKE_BINARY_DIR}/system")
  install(TARGETS dsvc_system_version dsvc_system_kernel32
          LIBRARY DESTINATION ${DSVC_SYSTEM_DIR} COMPONENT Library)
  list(APPEND DSVC_INSTALL_ABSOLUTE_DIRS "${DSVC_SYSTEM_DIR}")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/tools/program_folder/optionhub.json
        DESTINATION ${DSVC_INSTALL_SETTINGS_DIR} COMPONENT Runtime)
dsvc_install_link(${DSVC_SONAME_FILE} ${DSVC_INSTALL_PROGRAM_DIR}
                  ${CMAKE_INSTALL_LIBDIR}/${DSVC_SONAME_FILE} Runtime)
dsvc_install_link(optionhub.json ${DSVC_INSTALL_PROGRAM_DIR}
                  ${DSVC_INSTALL_SETTINGS_DIR}/optionhub.json Runtime)
dsvc_install_link(domaincfg.key ${DSVC_INSTALL_PROGRAM_DIR}
                  ${DSVC_INSTALL_SETTINGS_DIR}/domaincfg.key Runtime)
dsvc_install_link(domainctl ${CMAKE_INSTALL_BINDIR} ${DSVC_INSTALL_PROGRAM_DIR}/domainctl Runtime)

# The manuals, compressed as Debian keeps manuals, and the bash completion.
set(DSVC_MANUAL ${CMAKE_BINARY_DIR}/docs/domainctl.1.gz)
set(DSVC_C_MANUAL ${CMAKE_BINARY_DIR}/docs/domain_service.3.gz)
foreach(page IN ITEMS domainctl.1 domain_service.3)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/docs/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
    COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/${page} > ${CMAKE_BINARY_DIR}/docs/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${page}
    VERBATIM)
endforeach()
add_custom_target(domainctl_manual ALL DEPENDS ${DSVC_MANUAL} ${DSVC_C_MANUAL})
install(FILES ${DSVC_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
install(FILES ${DSVC_C_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT Development)
# `man 3 getDomainUrl` and the other functions find the one page.
foreach(function IN ITEMS getDomainUrl getDomainHost getLocalDomainUrl getLocalDomainHost
                          refreshDomainConfig updateAccountDomainConfig releaseCharArray)
  dsvc_install_link(${function}.3.gz ${CMAKE_INSTALL_MANDIR}/man3
                    ${CMAKE_INSTALL_MANDIR}/man3/domain_service.3.gz Development)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/tools/completion/domainctl.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME domainctl COMPONENT Runtime)

# The session's updater (domainctl fetch --every) as a systemd user
# service, disabled until a user enables it.
if(NOT WIN32)
  set(DSVC_DOMAINCTL_PATH "${CMAKE_INSTALL_FULL_BINDIR}/domainctl")
  configure_file(${CMAKE_SOURCE_DIR}/tools/package/domainctl-fetch.service.in
                 ${CMAKE_BINARY_DIR}/install/domainctl-fetch.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/domainctl-fetch.service
          DESTINATION lib/systemd/user COMPONENT Runtime)
endif()

# find_package(domainsvc CONFIG): the imported target domainsvc::domainsvc.
install(EXPORT domainsvcTargets NAMESPACE domainsvc::
        DESTINATION ${DSVC_INSTALL_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/domainsvcConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/domainsvcConfig.cmake
  INSTALL_DESTINATION ${DSVC_INSTALL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/domainsvcConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/domainsvcConfig.cmake
              ${CMAKE_BINARY_DIR}/install/domainsvcConfigVersion.cmake
        DESTINATION ${DSVC_INSTALL_CMAKE_DIR} COMPONENT Development)

# pkg-config domainsvc: written when installing, for the prefix installed to.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(DSVC_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(DSVC_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
install(CODE "
  set(DSVC_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(DSVC_PC_LIBDIR [[${DSVC_PC_LIBDIR}]])
  set(DSVC_PC_INCLUDEDIR [[${DSVC_PC_INCLUDEDIR}]])
  set(PROJECT_VERSION ${PROJECT_VERSION})
  configure_file([[${CMAKE_SOURCE_DIR}/cmake/domainsvc.pc.in]]
                 [[${CMAKE_BINARY_DIR}/install/domainsvc.pc]] @ONLY)
" COMPONENT Development)
install(FILES ${CMAKE_BINARY_DIR}/install/domainsvc.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

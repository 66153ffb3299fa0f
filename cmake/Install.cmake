# Install rules: the library and its headers, the ostrel-dat tool, a CMake
# package (find_package(ostrel_dat CONFIG) gives ostrel::dat) and a
# pkg-config file. Both package files locate the installation relative to
# themselves, so a tree installed with `cmake --install --prefix DIR` works
# wherever DIR is.
option(OSTREL_DAT_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})
if(NOT OSTREL_DAT_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)

# Everything to be installed must have been built: checked before any file
# is copied, so that an install from a partial build (only the targets some
# other command needed) fails at once instead of leaving half an
# installation behind.
set(OSTREL_DAT_INSTALLED_FILES $<TARGET_FILE:ostrel_dat>)
if(TARGET ostrel-dat)
  list(APPEND OSTREL_DAT_INSTALLED_FILES $<TARGET_FILE:ostrel-dat>)
endif()
if(TARGET ostrel-dat-man)
  get_target_property(OSTREL_DAT_TOOL_DIR ostrel-dat BINARY_DIR)
  set(OSTREL_DAT_MAN_PAGE ${OSTREL_DAT_TOOL_DIR}/ostrel-dat.1)
  list(APPEND OSTREL_DAT_INSTALLED_FILES ${OSTREL_DAT_MAN_PAGE})
endif()
install(CODE "
  foreach(built IN ITEMS ${OSTREL_DAT_INSTALLED_FILES})
    if(NOT EXISTS \"\${built}\")
      message(FATAL_ERROR \"ostrel_dat: \${built} has not been built; build everything first \"
                          \"(make release, or cmake --build on this build tree), then install.\")
    endif()
  endforeach()")

set(OSTREL_DAT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel_dat)

install(TARGETS ostrel_dat EXPORT ostrel_datTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ostrel_dat
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.hpp" PATTERN "ops" EXCLUDE)
install(EXPORT ostrel_datTargets NAMESPACE ostrel:: DESTINATION ${OSTREL_DAT_CMAKE_DIR})

# The engines, a component of their own: ostrel::dat_ops in the CMake
# package, ostrel-dat-ops for pkg-config. Built static, the library carries
# RE2 and xxHash as private link dependencies, which the package files name
# without handing their headers to a consumer.
if(TARGET ostrel_dat_ops)
  list(APPEND OSTREL_DAT_INSTALLED_FILES $<TARGET_FILE:ostrel_dat_ops>)
  install(TARGETS ostrel_dat_ops EXPORT ostrel_dat_opsTargets COMPONENT ops
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ostrel_dat/ops
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel_dat COMPONENT ops
          FILES_MATCHING PATTERN "*.hpp")
  install(EXPORT ostrel_dat_opsTargets NAMESPACE ostrel:: DESTINATION ${OSTREL_DAT_CMAKE_DIR}
          COMPONENT ops)
endif()

if(TARGET ostrel-dat)
  install(TARGETS ostrel-dat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET ostrel-dat-man)
  install(FILES ${OSTREL_DAT_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ostrel_datConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ostrel_datConfig.cmake
                              INSTALL_DESTINATION ${OSTREL_DAT_CMAKE_DIR})
# 0.x releases may change the interface with every minor version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ostrel_datConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ostrel_datConfig.cmake
              ${PROJECT_BINARY_DIR}/ostrel_datConfigVersion.cmake
        DESTINATION ${OSTREL_DAT_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own directory when the
# library directory is relative to the prefix (the usual case).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(OSTREL_DAT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(OSTREL_DAT_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH OSTREL_DAT_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" OSTREL_DAT_PC_UP "${OSTREL_DAT_PC_UP}")
  set(OSTREL_DAT_PC_PREFIX "\${pcfiledir}/${OSTREL_DAT_PC_UP}")
  set(OSTREL_DAT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(OSTREL_DAT_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(OSTREL_DAT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrel_dat.pc.in ${PROJECT_BINARY_DIR}/ostrel_dat.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ostrel_dat.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET ostrel_dat_ops)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrel-dat-ops.pc.in ${PROJECT_BINARY_DIR}/ostrel-dat-ops.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/ostrel-dat-ops.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT ops)
endif()

if(TARGET ostrel_dat_c)
  include(${CMAKE_CURRENT_LIST_DIR}/InstallCApi.cmake)
endif()

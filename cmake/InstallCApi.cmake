# Install rules of the C API, all in the component `c_api`: libostrel_dat_c.so.1
# with its name link, its header, the CMake package ostrel_dat_c (target
# ostrel::dat_c) and the pkg-config file ostrel-dat-c.pc. A C program needs
# nothing else, so `cmake --install <build> --component c_api` installs the
# C API alone. Included by Install.cmake, whose variables it uses.
install(CODE "
  if(NOT EXISTS \"$<TARGET_FILE:ostrel_dat_c>\")
    message(FATAL_ERROR \"ostrel_dat: $<TARGET_FILE:ostrel_dat_c> has not been built; build \"
                        \"it first (make release, or cmake --build on this build tree), then \"
                        \"install.\")
  endif()" COMPONENT c_api)

set(OSTREL_DAT_C_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel_dat_c)
install(TARGETS ostrel_dat_c EXPORT ostrel_dat_cTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT c_api NAMELINK_COMPONENT c_api)
install(FILES ${PROJECT_SOURCE_DIR}/include/ostrel_dat/ostrel_dat.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel_dat COMPONENT c_api)
install(EXPORT ostrel_dat_cTargets NAMESPACE ostrel:: DESTINATION ${OSTREL_DAT_C_CMAKE_DIR}
        COMPONENT c_api)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ostrel_dat_cConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ostrel_dat_cConfig.cmake
                              INSTALL_DESTINATION ${OSTREL_DAT_C_CMAKE_DIR})
# The C API's own version: any 1.x serves a program built against 1.0.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ostrel_dat_cConfigVersion.cmake
                                 VERSION ${OSTREL_DAT_C_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ostrel_dat_cConfig.cmake
              ${PROJECT_BINARY_DIR}/ostrel_dat_cConfigVersion.cmake
        DESTINATION ${OSTREL_DAT_C_CMAKE_DIR} COMPONENT c_api)

configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrel-dat-c.pc.in ${PROJECT_BINARY_DIR}/ostrel-dat-c.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ostrel-dat-c.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT c_api)

# `cpack` (make package): a Debian package of everything `cmake --install`
# installs: the tool and its manual page, the library, its headers, the CMake
# package and the pkg-config file, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-dat)
set(CPACK_PACKAGE_VENDOR "ostrel-dat developers")
set(CPACK_PACKAGE_CONTACT "ostrel-dat developers <ostrel-dat@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}: library, headers and the ostrel-dat tool")
# One string: set() with several would join them with semicolons.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "ostrel-dat reads block-structured .dat game-data archives. The package holds the\n"
    "ostrel-dat command-line tool and its manual page, and the C++23 library with\n"
    "its headers, CMake package (find_package(ostrel_dat)) and pkg-config file,\n"
    "and the C API: libostrel_dat_c.so.1, its header and pkg-config file (ostrel-dat-c).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The tool's shared-library dependencies, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for the C API's library, so that packages built against it
# depend on this one (this version or later: the ABI only grows), and
# ldconfig after installing and removing.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES OFF)
include(CPack)

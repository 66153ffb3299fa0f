# `cpack` (make package): a Debian package of everything `cmake --install`
# installs: the tool and its manual page, the library and its engines, their
# headers, CMake package and pkg-config files, and the Python module, under
# /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-dat)
set(CPACK_PACKAGE_VENDOR "ostrel-dat developers")
set(CPACK_PACKAGE_CONTACT "ostrel-dat developers <ostrel-dat@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}: library, headers and the ostrel-dat tool")
# One string: set() with several would join them with semicolons.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "ostrel-dat reads block-structured .dat game-data archives. The package holds the\n"
    "ostrel-dat command-line tool and its manual page, the C++23 library and its\n"
    "engine library with their headers, CMake package (find_package(ostrel_dat)) and\n"
    "pkg-config files (ostrel_dat, ostrel-dat-ops), and the C API: libostrel_dat_c.so.1,\n"
    "its header and pkg-config file (ostrel-dat-c).")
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
# `ostrel-dat mount` needs fusermount3 to mount as a user and to unmount;
# libfuse itself comes in with the shared-library dependencies.
if(OSTREL_DAT_MOUNT)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fuse3)
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES OFF)

# The Python module goes where Debian's python3 imports packages from,
# /usr/lib/python3/dist-packages, rather than where `make install` puts it
# for a prefix of the user's choosing; the extension is built for one Python
# version, which the package depends on.
# The version is the one in the install directory the Python package chose
# (lib/python3.X/...).
if(OSTREL_DAT_PYTHON AND OSTREL_DAT_INSTALL
   AND OSTREL_DAT_PYTHON_INSTALL_DIR MATCHES "python([0-9]+)\\.([0-9]+)")
  set(OSTREL_DAT_PYTHON_MINOR "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
  math(EXPR OSTREL_DAT_PYTHON_NEXT "${CMAKE_MATCH_2} + 1")
  set(OSTREL_DAT_PYTHON_UPPER "${CMAKE_MATCH_1}.${OSTREL_DAT_PYTHON_NEXT}")
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\nIt also holds the Python module ostrel_dat, for Debian's python3 "
         "${OSTREL_DAT_PYTHON_MINOR}\n(import ostrel_dat).")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${OSTREL_DAT_PYTHON_MINOR}), python3 (<< ${OSTREL_DAT_PYTHON_UPPER})")
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(from \"\$ENV{DESTDIR}/usr/${OSTREL_DAT_PYTHON_INSTALL_DIR}/ostrel_dat\")
      set(to \"\$ENV{DESTDIR}/usr/lib/python3/dist-packages/ostrel_dat\")
      if(EXISTS \"\${from}\" AND NOT from STREQUAL to)
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/lib/python3/dist-packages\")
        file(REMOVE_RECURSE \"\${to}\")
        file(RENAME \"\${from}\" \"\${to}\")
      endif()
    endif()" COMPONENT python)
endif()
include(CPack)

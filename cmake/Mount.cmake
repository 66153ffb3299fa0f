# ostrel-dat mount needs libfuse 3. Unless OSTREL_DAT_MOUNT is set, it is
# built when the library is found; the first configure decides and caches
# the answer, and says so when the library is missing.
if(NOT DEFINED OSTREL_DAT_MOUNT)
  find_package(PkgConfig QUIET)
  set(OSTREL_DAT_MOUNT_DEFAULT OFF)
  if(PkgConfig_FOUND)
    pkg_check_modules(FUSE3 QUIET fuse3>=3.12)
  endif()
  if(FUSE3_FOUND)
    set(OSTREL_DAT_MOUNT_DEFAULT ON)
  else()
    message(STATUS "ostrel-dat mount is left out: install the Debian package libfuse3-dev, "
                   "then configure with -DOSTREL_DAT_MOUNT=ON")
  endif()
endif()
option(OSTREL_DAT_MOUNT "Build ostrel-dat mount (needs libfuse3-dev)" ${OSTREL_DAT_MOUNT_DEFAULT})

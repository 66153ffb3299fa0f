# Builds the Debian package of the current build with cpack, installs it with
# dpkg -i, and checks what a user of the package gets: `ostrel-dat
# --version`, the manual page through `man -w`, and the consumer project
# built against /usr with find_package and with pkg-config (with
# C_CONSUMER_DIR and C_COMPILER, the C API's consumer too, the same two
# ways). The package is removed again at the end, whatever happened. Run
# with cmake -P and the variables of run_package_test.cmake.
#
# dpkg changes the system, so this needs root (as in CI) and says it skipped
# otherwise, or when a package of that name is installed already. Runs on
# one machine are serialised with a lock file.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message("ostrel-dat deb test skipped: dpkg -i needs root")
  return()
endif()
file(LOCK /tmp/ostrel_dat_deb_test.lock GUARD PROCESS TIMEOUT 600)
execute_process(COMMAND dpkg-query -W -f=\${Status} ostrel-dat OUTPUT_VARIABLE installed
                ERROR_QUIET)
if(installed MATCHES "installed")
  message("ostrel-dat deb test skipped: a package ostrel-dat is installed already")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
run("cpack" ${CMAKE_COMMAND} -E chdir ${BUILD_DIR} cpack -B ${WORK_DIR}/deb)
file(GLOB deb ${WORK_DIR}/deb/ostrel-dat_*.deb)
list(LENGTH deb count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages: ${deb}")
endif()
run("dpkg-deb -f" dpkg-deb -f ${deb} Description)
if(last_output MATCHES ";")
  message(FATAL_ERROR "the package's description holds a ';':\n${last_output}")
endif()
run("dpkg-deb -c" dpkg-deb -c ${deb})
set(members ./usr/bin/ostrel-dat ./usr/share/man/man1/ostrel-dat.1
            ./usr/include/ostrel_dat/ostrel_dat.hpp ostrel_datConfig.cmake
            ostrel_datTargets.cmake pkgconfig/ostrel_dat.pc
            ./usr/include/ostrel_dat/ops/ops.hpp ostrel_dat_opsTargets.cmake
            pkgconfig/ostrel-dat-ops.pc)
# The C API, when the build has it (C_CONSUMER_DIR names its consumer).
if(C_CONSUMER_DIR)
  list(APPEND members ./usr/include/ostrel_dat/ostrel_dat.h libostrel_dat_c.so.1
                      ostrel_dat_cConfig.cmake pkgconfig/ostrel-dat-c.pc)
endif()
foreach(member IN LISTS members)
  string(FIND "${last_output}" "${member}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${member}:\n${last_output}")
  endif()
endforeach()

# A tool with the mount recommends what mounts and unmounts.
if(MOUNT)
  run("dpkg-deb -f" dpkg-deb -f ${deb} Recommends)
  if(NOT last_output MATCHES "fuse3")
    message(FATAL_ERROR "the tool can mount but the package does not recommend fuse3: ${last_output}")
  endif()
endif()

# The Python module, when built, lies where Debian's python3 imports from,
# and the package says it needs that python3.
if(last_output MATCHES "dist-packages/ostrel_dat/" OR last_output MATCHES "site-packages/ostrel_dat/")
  string(FIND "${last_output}" "./usr/lib/python3/dist-packages/ostrel_dat/__init__.py" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the Python module is not in /usr/lib/python3/dist-packages:\n${last_output}")
  endif()
  run("dpkg-deb -f" dpkg-deb -f ${deb} Depends)
  if(NOT last_output MATCHES "python3 \\(>=")
    message(FATAL_ERROR "the package ships a Python module but does not depend on python3: ${last_output}")
  endif()
endif()

# Everything after dpkg -i runs in a block whose failure is kept until the
# package has been removed.
set(failure "")
macro(check step)
  if(failure STREQUAL "")
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
      set(failure "${step} failed (${status}):\n${out}")
    endif()
  endif()
endmacro()

check("dpkg -i" dpkg -i ${deb})
check("ostrel-dat --version" /usr/bin/ostrel-dat --version)
if(failure STREQUAL "" AND NOT out MATCHES "^ostrel-dat [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  set(failure "ostrel-dat --version printed: ${out}")
endif()

# A system whose dpkg configuration leaves out manual pages (as minimal
# container images do) drops the page on install although the package holds
# it; then `man -w` cannot find it, and this says so instead of failing.
file(GLOB dpkg_configs /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*)
set(man_excluded "")
foreach(config IN LISTS dpkg_configs)
  file(STRINGS ${config} excludes REGEX "^path-exclude[ =]+/usr/share/man")
  if(excludes)
    set(man_excluded "${config}: ${excludes}")
  endif()
endforeach()
if(man_excluded AND NOT EXISTS /usr/share/man/man1/ostrel-dat.1)
  message("man -w not checked: dpkg excludes manual pages here (${man_excluded})")
else()
  check("man -w ostrel-dat" man -w ostrel-dat)
  if(failure STREQUAL "" AND NOT out MATCHES "/usr/share/man/man1/ostrel-dat.1")
    set(failure "man -w ostrel-dat found: ${out}")
  endif()
endif()

foreach(way IN ITEMS cmake pkg-config)
  set(build ${WORK_DIR}/consumer-${way})
  set(way_args)
  if(way STREQUAL "pkg-config")
    set(way_args -DUSE_PKG_CONFIG=ON)
  endif()
  check("configure (${way})" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
        "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}" ${way_args})
  check("build (${way})" ${CMAKE_COMMAND} --build ${build})
  check("run (${way})" ${build}/consumer)
endforeach()

if(C_CONSUMER_DIR)
  check("C consumer" ${CMAKE_COMMAND} -DSOURCE_DIR=${C_CONSUMER_DIR} -DWORK_DIR=${WORK_DIR}/c-consumer
        -DPREFIX=/usr -DGENERATOR=${GENERATOR} -DC_COMPILER=${C_COMPILER}
        -DBUILD_TYPE=${BUILD_TYPE} -DEXTRA_FLAGS=${EXTRA_FLAGS}
        -P ${C_CONSUMER_DIR}/../run_consumer_test.cmake)
endif()

execute_process(COMMAND dpkg -r ostrel-dat RESULT_VARIABLE removed OUTPUT_QUIET ERROR_VARIABLE out)
if(NOT failure STREQUAL "")
  message(FATAL_ERROR "${failure}")
endif()
if(NOT removed EQUAL 0)
  message(FATAL_ERROR "dpkg -r ostrel-dat failed:\n${out}")
endif()
message(STATUS "the package installs, runs, has its manual page and builds a consumer")

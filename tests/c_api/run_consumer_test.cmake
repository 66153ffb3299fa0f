# Installs the C API of the current build (its install component, which is
# all a C program needs) into a fresh prefix, then builds the C consumer
# against it and runs it: once through the CMake package (ostrel::dat_c), once
# with the compiler and `pkg-config --cflags --libs ostrel-dat-c` alone. Run
# with cmake -P and these variables:
#   BUILD_DIR, SOURCE_DIR (tests/c_api/consumer), WORK_DIR (emptied first)
#   GENERATOR, C_COMPILER, BUILD_TYPE
#   EXTRA_FLAGS    compile and link flags the installed library needs
#                  (the sanitizers it was built with)
#   PREFIX         an installed prefix to use instead of installing (the
#                  .deb test passes /usr)
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../package/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
if(PREFIX)
  set(prefix ${PREFIX})
else()
  set(prefix ${WORK_DIR}/prefix)
  set(config_args)
  if(BUILD_TYPE)
    set(config_args --config ${BUILD_TYPE})
  endif()
  run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component c_api
      ${config_args})
endif()

set(build ${WORK_DIR}/consumer-cmake)
run("configure (cmake)" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run("build (cmake)" ${CMAKE_COMMAND} --build ${build})
run("run (cmake)" ${build}/c_consumer)
message(STATUS "cmake: ${last_output}")

if(PREFIX)
  # An installed package: pkg-config finds it on its own.
  set(pkg_config pkg-config)
else()
  file(GLOB_RECURSE pc_files ${prefix}/ostrel-dat-c.pc)
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config)
endif()
run("pkg-config --cflags --libs" ${pkg_config} --cflags --libs ostrel-dat-c)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("pkg-config --variable=libdir" ${pkg_config} --variable=libdir ostrel-dat-c)
string(STRIP "${last_output}" libdir)
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
run("build (pkg-config)" ${C_COMPILER} -std=c99 -pedantic-errors -Wall -Wextra -Werror ${extra}
    ${SOURCE_DIR}/consumer.c -o ${WORK_DIR}/c_consumer ${flags} -Wl,-rpath,${libdir})
run("run (pkg-config)" ${WORK_DIR}/c_consumer)
message(STATUS "pkg-config: ${last_output}")

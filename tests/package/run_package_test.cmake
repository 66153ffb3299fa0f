# Installs the current build into a fresh prefix, then configures, builds
# and runs the consumer project against it twice: through the CMake package
# and through pkg-config. Run with cmake -P and these variables:
#   BUILD_DIR      the build tree to install
#   SOURCE_DIR     tests/package
#   WORK_DIR       scratch directory (emptied first)
#   GENERATOR, CXX_COMPILER, BUILD_TYPE
#   EXTRA_FLAGS    compile and link flags the installed library needs
#                  (the sanitizers it was built with)
#   WITH_OPS       ON when the build has the engine library, whose consumer
#                  is then built and run too
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(config_args)
if(BUILD_TYPE)
  set(config_args --config ${BUILD_TYPE})
endif()
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

foreach(way IN ITEMS cmake pkg-config)
  set(build ${WORK_DIR}/consumer-${way})
  if(way STREQUAL "pkg-config")
    # Only pkg-config's search path knows the prefix in this run.
    file(GLOB_RECURSE pc_files ${prefix}/ostrel_dat.pc)
    list(GET pc_files 0 pc_file)
    get_filename_component(pc_dir ${pc_file} DIRECTORY)
    set(env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir})
    set(way_args -DUSE_PKG_CONFIG=ON)
  else()
    set(env)
    set(way_args -DCMAKE_PREFIX_PATH=${prefix})
  endif()
  run("configure (${way})" ${env} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}"
      -DWITH_OPS=${WITH_OPS} ${way_args})
  run("build (${way})" ${CMAKE_COMMAND} --build ${build})
  run("run (${way})" ${build}/consumer)
  message(STATUS "${way}: ${last_output}")
  if(WITH_OPS)
    run("run the engines consumer (${way})" ${build}/ops_consumer ${build})
    message(STATUS "${way}: ${last_output}")
  endif()
endforeach()

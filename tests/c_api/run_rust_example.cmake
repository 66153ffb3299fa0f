# Builds the Rust example with `cargo build --offline` against this build's
# library (through the build tree's pkg-config file), runs it on the sample
# archive and checks what it prints. Run with cmake -P and these variables:
#   CARGO          the cargo program, or empty when none was found
#   SOURCE_DIR     examples/rust
#   WORK_DIR       cargo's target directory
#   PKG_CONFIG_DIR the directory of the build tree's ostrel-dat-c.pc
#   SAMPLE         the sample archive
#   RUN_ENV        NAME=value settings for running the example only (the
#                  sanitizer's runtime, which cargo and rustc must not load)
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../package/run_step.cmake)

if(NOT CARGO)
  message("Rust example skipped: cargo not found (on PATH or in ~/.cargo/bin)")
  return()
endif()
run("cargo build" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PKG_CONFIG_DIR}
    CARGO_TARGET_DIR=${WORK_DIR}
    ${CARGO} build --offline --locked --quiet --manifest-path ${SOURCE_DIR}/Cargo.toml)
# The sample's table 0x2300000A holds 0x014152D5 "Left Alt" and 0x04CD833C
# "Left Ctrl"; the check finds no problem in it.
run("the example on the sample" ${CMAKE_COMMAND} -E env ${RUN_ENV}
    ${WORK_DIR}/debug/ostrel-dat-example ${SAMPLE} 2300000A)
foreach(expected IN ITEMS "string table 0x2300000A (" "): 2 entries" "0x014152D5 [\"Left Alt\"]"
                          "0x04CD833C [\"Left Ctrl\"]" " string tables): 0 problems")
  string(FIND "${last_output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the example's output lacks ${expected}:\n${last_output}")
  endif()
endforeach()
message(STATUS "${last_output}")

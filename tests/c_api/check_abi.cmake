# Compares the C library's ABI with the baseline committed under abi/:
# functions and types may be added, nothing may be removed or changed. Run
# with cmake -P and ABIDIFF, BASELINE, LIBRARY and HEADERS (the public header
# directory).
cmake_minimum_required(VERSION 3.25)

if(NOT ABIDIFF)
  message("C API ABI check skipped: abidiff not found (Debian package abigail-tools)")
  return()
endif()
execute_process(COMMAND ${ABIDIFF} --headers-dir2 ${HEADERS} --drop-private-types
                        --exported-interfaces-only ${BASELINE} ${LIBRARY}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
# abidiff's status is a bit set: 1 error, 2 usage, 4 some change, 8 a change
# it knows to be incompatible. A change of a parameter's or a member's type
# only sets 4, so the report's summary decides: anything removed or changed
# fails, additions pass.
math(EXPR incompatible "${status} & 11")
if(NOT incompatible EQUAL 0)
  message(FATAL_ERROR "abidiff failed (${status}) or found an incompatible change:\n${report}")
endif()
string(REGEX MATCHALL "[1-9][0-9]* (Removed|Changed)[^\n]*" breaking "${report}")
if(breaking OR report MATCHES "SONAME changed")
  message(FATAL_ERROR "the C API's ABI changed incompatibly against ${BASELINE}:\n${report}")
endif()
if(status EQUAL 4)
  message("the C API grew; update the baseline (see docs/c-api.md):\n${report}")
else()
  message("the C API's ABI matches its baseline")
endif()

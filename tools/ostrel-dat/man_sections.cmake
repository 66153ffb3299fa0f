# Writes the include file help2man reads for ostrel-dat(1): the sections of
# ostrel-dat.h2m, then one section per subcommand holding its own --help, so
# that the manual page lists every option and never goes stale. Subcommands
# are those the tool's --help lists. Run with cmake -P and:
#   TOOL    the built tool
#   BASE    ostrel-dat.h2m
#   OUTPUT  the include file to write
cmake_minimum_required(VERSION 3.25)

# Text set as is in roff: backslashes escaped, no line taken for a request.
function(roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help failed")
endif()
string(REGEX REPLACE ".*\nSubcommands:\n" "" listed "${help}")
string(REGEX MATCHALL "(^|\n)  [a-z]+" subcommands "${listed}")

file(READ ${BASE} sections)
foreach(entry IN LISTS subcommands)
  string(STRIP "${entry}" name)
  # The page indents each help by seven columns: wrapped that much
  # narrower, it fits a terminal of 80.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env COLUMNS=72 ${TOOL} ${name} --help
                  OUTPUT_VARIABLE sub_help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${name} --help failed")
  endif()
  string(TOUPPER "${name}" title)
  roff_verbatim("${sub_help}" body)
  string(APPEND sections "\n[SUBCOMMAND ${title}]\n.nf\n${body}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${sections}")

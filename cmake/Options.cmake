# The optional parts and what each needs. A part whose option the user left
# alone is built when its dependencies are found, and otherwise skipped with
# one message that names the Debian packages and the option that turns the
# part off; an option set ON by hand whose dependencies are missing stops the
# configure.
#
#   ostrel_dat_part(<option> <found> <what> <debian packages>)
#
# The value decided on its own is remembered, so that a later configure tells
# it apart from one the user set, and decides again (a package installed
# since turns the part on).
macro(ostrel_dat_part option found what packages)
  if(DEFINED ${option} AND NOT "${${option}}" STREQUAL "${_OSTREL_DAT_AUTO_${option}}")
    if(${option} AND NOT ${found})
      message(FATAL_ERROR "${option} is ON, but ${what} needs the Debian packages ${packages}: "
                          "install them (scripts/install-deps), or configure with -D${option}=OFF")
    endif()
  else()
    if(${found})
      set(_ostrel_dat_value ON)
    else()
      set(_ostrel_dat_value OFF)
      message(NOTICE "ostrel_dat: skipping ${what}: it needs the Debian packages ${packages} "
                     "(or configure with -D${option}=OFF)")
    endif()
    set(${option} ${_ostrel_dat_value} CACHE BOOL "Build ${what}" FORCE)
    set(_OSTREL_DAT_AUTO_${option} ${_ostrel_dat_value} CACHE INTERNAL "")
  endif()
endmacro()

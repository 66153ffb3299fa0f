# mimalloc for the programs: the tool, the test program and the benchmarks
# allocate and free many small texts, which mimalloc serves faster than the C
# library's allocator. The library itself never links it, so that its users
# keep their own allocator. Sanitizer builds keep the sanitizers' allocator.
# Without mimalloc the programs use the C library's allocator.
find_package(mimalloc 2 CONFIG QUIET)
ostrel_dat_part(OSTREL_DAT_MIMALLOC mimalloc_FOUND
                "the programs with mimalloc (the C library's allocator otherwise)"
                "libmimalloc-dev")

function(ostrel_dat_use_mimalloc target)
  if(OSTREL_DAT_MIMALLOC AND NOT OSTREL_DAT_SANITIZE)
    # Linked as a shared library named before the C library, its malloc and
    # free take the place of the C library's for the whole program.
    target_link_libraries(${target} PRIVATE mimalloc)
  endif()
endfunction()

# mimalloc for the programs: the tool, the test program and the benchmarks
# allocate and free many small texts, which mimalloc serves faster than the C
# library's allocator. The library itself never links it, so that its users
# keep their own allocator. Sanitizer builds keep the sanitizers' allocator.
option(OSTREL_DAT_MIMALLOC "Link the tools, the test program and the benchmarks with mimalloc" ON)

function(ostrel_dat_use_mimalloc target)
  if(OSTREL_DAT_MIMALLOC AND NOT OSTREL_DAT_SANITIZE)
    find_package(mimalloc 2 CONFIG REQUIRED)
    # Linked as a shared library named before the C library, its malloc and
    # free take the place of the C library's for the whole program.
    target_link_libraries(${target} PRIVATE mimalloc)
  endif()
endfunction()

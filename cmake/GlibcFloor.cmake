# The JNI libraries that the jars carry load on glibc 2.17 and later, the floor most natives in
# jars keep: libstdc++ goes inside them, the C library symbols that Debian 12's glibc versions
# anew are bound to their old versions (linux/glibc_floor.cpp), and unused library code whose
# references would need a newer glibc is dropped (--gc-sections). libgcc_s stays a shared
# library: Debian 12's static unwinder calls _dl_find_object, which glibc has only since 2.35.
# Off in the sanitizer presets: their runtimes must see libstdc++'s allocations.
#
#   dalvex_glibc_floor(<library target>...)   tests/glibc_floor checks the result
option(DALVEX_GLIBC_FLOOR "Link the JNI libraries to load on glibc 2.17 and later" ON)
set(DALVEX_GLIBC_FLOOR_VERSION 2.17)
# libgcc_s: nothing newer than GCC 4.8's symbols (as old as the glibc floor's systems).
set(DALVEX_GLIBC_FLOOR_GCC_VERSION 4.8)

function(dalvex_glibc_floor)
  if(NOT DALVEX_GLIBC_FLOOR)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/linux/glibc_floor.cpp)
    # What libstdc++ brings stays inside: the library exports its JNI methods only.
    target_link_options(${target} PRIVATE -static-libstdc++ LINKER:--gc-sections
                        LINKER:--exclude-libs,ALL)
    # Before glibc 2.34 the dl functions live in libdl: a library that calls them names it.
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if("${CMAKE_DL_LIBS}" IN_LIST libraries)
      target_link_options(${target} PRIVATE LINKER:--push-state,--no-as-needed -l:libdl.so.2
                          LINKER:--pop-state)
    endif()
    # A program's start-up call, stat and pthread_once, too (which lived in libpthread).
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_compile_definitions(${target} PRIVATE DALVEX_GLIBC_FLOOR_PROGRAM)
      target_link_options(${target} PRIVATE LINKER:--push-state,--no-as-needed
                          -l:libpthread.so.0 LINKER:--pop-state)
    endif()
  endforeach()
endfunction()

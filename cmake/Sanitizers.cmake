# Which sanitizers the build's flags turn on, read once for every folder that adapts to them: a VM
# cannot host ThreadSanitizer, needs the AddressSanitizer runtime preloaded, and keeps memory that
# AddressSanitizer's quarantine holds; what ships is checked on unsanitized builds only.
#
#   include(cmake/Sanitizers.cmake)   in the top folder, after project()
#
#   DALVEX_SANITIZERS     the names given to -fsanitize= in CMAKE_CXX_FLAGS and the build type's
#                         flags (e.g. "address;undefined"), empty in a build without sanitizers
#   DALVEX_ASAN_RUNTIME   the compiler's shared AddressSanitizer runtime, to preload into a program
#                         that is not itself instrumented (the VM); empty when AddressSanitizer is
#                         off or the compiler has no shared runtime (clang links a static one)
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(flags " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} ")
string(REGEX MATCHALL " -fsanitize=[^ ]+" options "${flags}")
set(DALVEX_SANITIZERS)
foreach(flag IN LISTS options)
  string(REGEX REPLACE "^ -fsanitize=" "" names "${flag}")
  string(REPLACE "," ";" names "${names}")
  list(APPEND DALVEX_SANITIZERS ${names})
endforeach()
list(REMOVE_DUPLICATES DALVEX_SANITIZERS)

set(DALVEX_ASAN_RUNTIME)
if("address" IN_LIST DALVEX_SANITIZERS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  # A compiler without the file prints its bare name.
  if(IS_ABSOLUTE "${runtime}")
    set(DALVEX_ASAN_RUNTIME ${runtime})
  endif()
endif()
unset(build_type)
unset(flags)
unset(flag)
unset(options)
unset(names)
unset(runtime)

# Fails unless the ELF library LIBRARY loads on glibc GLIBC and later: it needs only the C
# library's own files and libgcc_s (no libstdc++), and no symbol it takes from them carries a
# version newer than GLIBC (glibc) or GCC (libgcc_s).
# Usage: cmake -DREADELF=<readelf> -DLIBRARY=<lib.so> -DGLIBC=2.17 -DGCC=4.8 -P CheckElfFloor.cmake
cmake_minimum_required(VERSION 3.25)  # quoted words in if() are never variables
execute_process(COMMAND ${READELF} -W --dynamic --dyn-syms ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} could not read ${LIBRARY}")
endif()

set(faults)
set(files)
# The files every glibc system has; a VM loads the library with these and nothing else.
string(CONCAT system_files "^(libc\\.so\\.6|libm\\.so\\.6|libdl\\.so\\.2|libpthread\\.so\\.0"
       "|librt\\.so\\.1|libgcc_s\\.so\\.1|ld-linux-[a-z0-9-]+\\.so\\.[1-3])$")
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${table}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" file "${entry}")
  list(APPEND files ${file})
  if(NOT file MATCHES "${system_files}")
    list(APPEND faults "needs ${file}")
  endif()
endforeach()

# Undefined entries of the symbol table, e.g. "UND dlopen@GLIBC_2.34 (3)".
string(REGEX MATCHALL " UND [^ \n@]+@[A-Z_]+[0-9.]+" references "${table}")
set(newest_glibc 0)
foreach(reference IN LISTS references)
  string(REGEX REPLACE " UND " "" reference "${reference}")
  string(REGEX MATCH "@([A-Z_]+)_([0-9.]+)$" version "${reference}")
  set(node ${CMAKE_MATCH_1})
  set(number ${CMAKE_MATCH_2})
  if(node STREQUAL "GLIBC")
    if(number VERSION_GREATER newest_glibc)
      set(newest_glibc ${number})
    endif()
    if(number VERSION_GREATER GLIBC)
      list(APPEND faults "${reference} is newer than glibc ${GLIBC}")
    endif()
  elseif(node STREQUAL "GCC")
    if(number VERSION_GREATER GCC)
      list(APPEND faults "${reference} is newer than libgcc_s of GCC ${GCC}")
    endif()
  else()
    list(APPEND faults "${reference} is not the C library's")
  endif()
endforeach()

if(NOT references)
  message(FATAL_ERROR "${LIBRARY}: no versioned reference found; is this a glibc library?")
endif()
if(faults)
  string(REPLACE ";" "\n  " faults "${faults}")
  message(FATAL_ERROR "${LIBRARY} does not load on glibc ${GLIBC}:\n  ${faults}")
endif()
message(STATUS "${LIBRARY}: newest glibc version taken ${newest_glibc}, needs ${files}")

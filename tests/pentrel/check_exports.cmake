# Fails unless LIBRARY's dynamic symbol table defines exactly the three JNI functions.
# Usage: cmake -DNM=<nm> -DLIBRARY=<libPentrel.so> -P check_exports.cmake
set(expected
    Java_com_quorvane_javapos_wendrake_Wendrake_DownloadConfigFile
    Java_com_quorvane_javapos_wendrake_Wendrake_FlashScannerFile
    Java_com_quorvane_javapos_wendrake_Wendrake_UploadConfigFile)

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " .*" "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  string(REPLACE ";" "\n  " got "${exported}")
  message(FATAL_ERROR "${LIBRARY} exports:\n  ${got}\nexpected exactly the three JNI functions")
endif()
message(STATUS "exports: ${exported}")

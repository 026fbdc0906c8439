# dalvex-devices.exe on a host without a scanner or scale (Wine's own mouse and keyboard may be
# listed): says so and exits 1.
# Usage: cmake -DEMULATOR=<wine64> -DPROGRAM=<dalvex-devices.exe> -P check_lister.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE output)
string(REPLACE "\r" "" output "${output}")
message("${output}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, expected 1 with no scanner or scale present")
endif()
foreach(expected "Looking for vendor" "Scanner: none found\nScale:   none found\n")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the listing: ${expected}")
  endif()
endforeach()

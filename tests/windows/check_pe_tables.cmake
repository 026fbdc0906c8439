# Fails unless a DLL or program of a Windows build is fit for the oldest Windows served:
# - it exports exactly the expected names (EXPORTS; none for a program);
# - it imports only from the allowed DLLs (IMPORTS, case-insensitive; the C runtime is always
#   allowed), and only functions that the allow-list (ALLOWED, windows_imports.txt) names with a
#   Windows no newer than FLOOR (major.minor: 5.0 for Windows 2000, 5.2 for XP x64);
# - its header names FLOOR as the OS and subsystem version, and it carries no time stamp.
#   cmake -DOBJDUMP=<objdump> -DFILE=<file> -DEXPORTS=<name,...> -DIMPORTS=<dll,...>
#         -DALLOWED=<allow-list> -DFLOOR=<major.minor> -P check_pe_tables.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP FILE IMPORTS ALLOWED FLOOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_pe_tables: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${FILE}")
endif()
string(REPLACE "\n" ";" lines "${dump}")

set(exported)
set(imported)        # dll names
set(functions)       # dll:function
set(header)          # field=value of the optional header and the export directory
set(in_names FALSE)
set(dll "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imported "${dll}")
  elseif(dll AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([A-Za-z_][A-Za-z0-9_@?$]*)$")
    list(APPEND functions "${dll}:${CMAKE_MATCH_1}")
  elseif(dll AND line MATCHES "^\t[0-9a-f]+\t +<none> +([0-9a-f]+)")
    list(APPEND functions "${dll}:#${CMAKE_MATCH_1}")  # by ordinal only
  elseif(line STREQUAL "")
    set(dll "")
  endif()
  if(line MATCHES "^(Major|Minor)(OSystem|Subsystem)Version\t+([0-9]+)$")
    list(APPEND header "${CMAKE_MATCH_1}${CMAKE_MATCH_2}Version=${CMAKE_MATCH_3}")
  elseif(line MATCHES "^Time/Date stamp[ \t]+([0-9a-f]+)$")
    list(APPEND header "ExportTimeStamp=${CMAKE_MATCH_1}")
  endif()
endforeach()

set(problems)

# Exports.
string(REPLACE "," ";" expected "${EXPORTS}")
foreach(name IN LISTS expected)
  if(NOT name IN_LIST exported)
    list(APPEND problems "missing export ${name}")
  endif()
endforeach()
foreach(name IN LISTS exported)
  if(NOT name IN_LIST expected)
    list(APPEND problems "extra export ${name}")
  endif()
endforeach()

# Imported DLLs.
string(TOLOWER "${IMPORTS}" dlls)
string(REPLACE "," ";" dlls "${dlls}")
list(APPEND dlls msvcrt.dll)
foreach(name IN LISTS imported)
  if(NOT name IN_LIST dlls)
    list(APPEND problems "import of ${name}")
  endif()
endforeach()

# Imported functions against the allow-list: "dll function oldest-windows source" per line.
file(STRINGS ${ALLOWED} entries REGEX "^[^#]")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "[ \t]+" ";" fields "${entry}")
  list(GET fields 0 entry_dll)
  list(GET fields 1 entry_function)
  list(GET fields 2 entry_version)
  set("oldest_${entry_dll}:${entry_function}" ${entry_version})
endforeach()
foreach(function IN LISTS functions)
  if(NOT DEFINED "oldest_${function}")
    list(APPEND problems "import of ${function}, which the allow-list does not name")
  elseif("${oldest_${function}}" VERSION_GREATER FLOOR)
    list(APPEND problems "import of ${function}, which needs Windows ${oldest_${function}}")
  endif()
endforeach()

# The header: the floor as OS and subsystem version, no time stamps.
string(REPLACE "." ";" floor "${FLOOR}")
list(GET floor 0 major)
list(GET floor 1 minor)
foreach(field MajorOSystemVersion=${major} MinorOSystemVersion=${minor}
              MajorSubsystemVersion=${major} MinorSubsystemVersion=${minor})
  if(NOT field IN_LIST header)
    list(JOIN header ", " found)
    list(APPEND problems "header: ${field} expected; it has ${found}")
  endif()
endforeach()
if(exported AND NOT "ExportTimeStamp=0" IN_LIST header)
  list(APPEND problems "the export directory carries a time stamp")
endif()
# The COFF header's time stamp: 4 bytes, 8 after the "PE\0\0" that e_lfanew (at 0x3c) points to.
file(READ ${FILE} lfanew OFFSET 60 LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" lfanew "${lfanew}")
math(EXPR stamp_at "${lfanew} + 8")
file(READ ${FILE} stamp OFFSET ${stamp_at} LIMIT 4 HEX)
if(NOT stamp STREQUAL "00000000")
  list(APPEND problems "the COFF header carries a time stamp (${stamp}): two builds would differ")
endif()

get_filename_component(name "${FILE}" NAME)
list(LENGTH functions count)
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${name}:\n  ${text}")
endif()
message(STATUS "${name}: exports as expected; ${count} imports, all on Windows ${FLOOR}")

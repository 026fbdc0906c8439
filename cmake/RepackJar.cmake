# Writes a jar that two builds of one commit make byte for byte alike: the entries in a fixed
# (sorted) order, every entry dated SOURCE_DATE_EPOCH when set, else a fixed date.
#
#   cmake -DJAR=<jar tool> -DOUTPUT=<jar> [-DINPUTS=<jar;...>] [-DNATIVES_FROM=<jar;...>]
#         [-DFILES_DIR=<directory>] [-DMANIFEST=<file>] -P RepackJar.cmake
#
#   INPUTS        jars whose entries all go in (later ones win)
#   NATIVES_FROM  jars of which only the bundled natives (com/quorvane/javapos/natives/) go in
#   FILES_DIR     a directory whose files go in as they lie (e.g. com/quorvane/javapos/natives/...)
#   MANIFEST      the manifest; without it, the first input's manifest, if any, is kept
cmake_minimum_required(VERSION 3.18)

foreach(required JAR OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "RepackJar.cmake needs -D${required}=")
  endif()
endforeach()

set(stage ${OUTPUT}.stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
set(first_manifest)
foreach(input IN LISTS INPUTS)
  file(ARCHIVE_EXTRACT INPUT ${input} DESTINATION ${stage})
  if(NOT first_manifest AND EXISTS ${stage}/META-INF/MANIFEST.MF)
    set(first_manifest ${OUTPUT}.manifest)
    file(COPY_FILE ${stage}/META-INF/MANIFEST.MF ${first_manifest})
  endif()
endforeach()
foreach(input IN LISTS NATIVES_FROM)
  file(ARCHIVE_EXTRACT INPUT ${input} DESTINATION ${stage}
       PATTERNS "com/quorvane/javapos/natives/*")
endforeach()
if(FILES_DIR)
  file(COPY ${FILES_DIR}/ DESTINATION ${stage})
endif()
if(NOT MANIFEST)
  set(MANIFEST ${first_manifest})
endif()
file(REMOVE ${stage}/META-INF/MANIFEST.MF)

# Sorted by the glob; only files, so no directory entry carries the extraction's time.
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT entries)
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  # string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself.
  string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
else()
  set(date "2000-01-01T00:00:00Z") # SHIPPED_DATE_EPOCH's default in cmake/ShippedJars.cmake
endif()
file(REMOVE ${OUTPUT})
set(manifest_args)
if(MANIFEST)
  set(manifest_args --manifest ${MANIFEST})
endif()
execute_process(COMMAND ${JAR} --create --file ${OUTPUT} ${manifest_args} --date ${date}
                        ${entries}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${stage} ${OUTPUT}.manifest)
if(failed)
  message(FATAL_ERROR "jar could not write ${OUTPUT}")
endif()

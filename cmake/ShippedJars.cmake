# The jars this build ships, in <build>/jars: Java 8 class files, and for the two libraries' jars
# the library of this build as a resource that NativeLibraries.java loads when the library is not
# on java.library.path. scripts/dist.sh merges the resources of the three platform builds.
#
#   add_shipped_jar(<target> JAR <jar target> [LIBRARY <library target>])
# Included once, by the top-level CMakeLists.txt, so that every folder sees its settings.

set(SHIPPED_JAR_DIR ${PROJECT_BINARY_DIR}/jars)
# Every shipped jar's manifest: NativeLibraries keys its cache directory by this version.
set(SHIPPED_JAR_MANIFEST ${PROJECT_BINARY_DIR}/shipped-jar.manifest)
file(WRITE ${SHIPPED_JAR_MANIFEST} "Implementation-Version: ${PROJECT_VERSION}\n")

# The platform directory of the bundled library, as NativeLibraries names it.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(SHIPPED_NATIVE_PLATFORM windows-x86)
elseif(WIN32)
  set(SHIPPED_NATIVE_PLATFORM windows-x86-64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(SHIPPED_NATIVE_PLATFORM linux-x86-64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(SHIPPED_NATIVE_PLATFORM linux-aarch64)
else()
  set(SHIPPED_NATIVE_PLATFORM "")
endif()

function(add_shipped_jar target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "JAR;LIBRARY" "")
  get_target_property(input ${arg_JAR} JAR_FILE)
  get_filename_component(name ${input} NAME)
  set(output ${SHIPPED_JAR_DIR}/${name})
  set(commands COMMAND ${CMAKE_COMMAND} -E copy ${input} ${output})
  set(depends ${arg_JAR} ${input})
  if(arg_LIBRARY AND SHIPPED_NATIVE_PLATFORM)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
    set(folder com/quorvane/javapos/natives/${SHIPPED_NATIVE_PLATFORM})
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
         COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${folder}
         COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${arg_LIBRARY}> ${stage}/${folder}/
         # The debug information stays in the build tree.
         COMMAND ${CMAKE_STRIP} --strip-debug ${stage}/${folder}/$<TARGET_FILE_NAME:${arg_LIBRARY}>
         COMMAND ${Java_JAR_EXECUTABLE} uf ${output} -C ${stage} com)
    list(APPEND depends ${arg_LIBRARY})
  endif()
  add_custom_command(OUTPUT ${output} ${commands} DEPENDS ${depends}
                     COMMENT "Shipped jar ${name}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${target} PROPERTIES JAR_FILE ${output})
  include(GNUInstallDirs)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
endfunction()

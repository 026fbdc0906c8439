# The jars this build ships, in <build>/jars: Java 8 class files, and for the two libraries' jars
# the library of this build as a resource that the native loader (java/natives) loads when the
# library is not on java.library.path. scripts/dist.sh merges the resources of the platform builds.
# Each shipped jar is written by cmake/RepackJar.cmake, so two builds of one commit give the
# same bytes.
#
#   native_loader_source(<variable> <package>)
#       Sets <variable> to the native loader compiled into <package>: each library's jar carries
#       a loader of its own, so that no package is in two jars.
#
#   add_shipped_jar(<target> JAR <jar target> TITLE <text> MODULE <automatic module name>
#                   [LIBRARY <library target>] [MAIN_CLASS <class> CLASS_PATH <jar names...>]
#                   [MAVEN <artifact id> SOURCES <java files...>])
#       MAIN_CLASS and CLASS_PATH make the jar runnable with `java -jar`, next to the jars named.
#       MAVEN adds the jar to the Maven repository in <build>/maven (group SHIPPED_MAVEN_GROUP):
#       the jar, its pom (packaging/maven/pom.xml.in), a -sources.jar of SOURCES and a
#       -javadoc.jar built from them (Javadoc warnings fail the build), each with its .sha1; not
#       in a cross build.
# Included once, by the top-level CMakeLists.txt, so that every folder sees its settings.

set(SHIPPED_JAR_DIR ${PROJECT_BINARY_DIR}/jars)
set(SHIPPED_JAR_VENDOR "Quorvane")
set(SHIPPED_MAVEN_GROUP com.quorvane.javapos)
# The date of what goes into the jars: SOURCE_DATE_EPOCH when set, else the fixed date that
# cmake/RepackJar.cmake gives the entries.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(SHIPPED_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(SHIPPED_DATE_EPOCH 946684800)
endif()
set(SHIPPED_MAVEN_DIR ${PROJECT_BINARY_DIR}/maven)

# The platform directory of the bundled library, as the native loader names it.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(SHIPPED_NATIVE_PLATFORM windows-x86)
elseif(WIN32)
  set(SHIPPED_NATIVE_PLATFORM windows-x86-64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(SHIPPED_NATIVE_PLATFORM linux-x86-64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(SHIPPED_NATIVE_PLATFORM linux-aarch64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|armv7l|armhf)$")
  # Hard-float ARMv7 (armhf): the loader gives it to no soft-float or older ARM VM.
  set(SHIPPED_NATIVE_PLATFORM linux-arm)
else()
  set(SHIPPED_NATIVE_PLATFORM "")
endif()

function(native_loader_source variable package)
  string(REPLACE "." "/" folder ${package})
  set(NATIVES_PACKAGE ${package})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/native_loader/${folder}/NativeLibraries.java)
  configure_file(${PROJECT_SOURCE_DIR}/java/natives/NativeLibraries.java.in ${output} @ONLY)
  set(${variable} ${output} PARENT_SCOPE)
endfunction()

function(add_shipped_jar target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "JAR;LIBRARY;TITLE;MODULE;MAIN_CLASS;MAVEN"
                        "CLASS_PATH;SOURCES")
  if(NOT arg_JAR OR NOT arg_TITLE OR NOT arg_MODULE)
    message(FATAL_ERROR "add_shipped_jar needs JAR, TITLE and MODULE")
  endif()
  get_target_property(input ${arg_JAR} JAR_FILE)
  get_filename_component(name ${input} NAME)
  set(output ${SHIPPED_JAR_DIR}/${name})

  set(manifest "Implementation-Title: ${arg_TITLE}\n"
               "Implementation-Version: ${PROJECT_VERSION}\n"
               "Implementation-Vendor: ${SHIPPED_JAR_VENDOR}\n"
               "Automatic-Module-Name: ${arg_MODULE}\n")
  if(arg_MAIN_CLASS)
    string(JOIN " " class_path ${arg_CLASS_PATH})
    # Enable-Native-Access: JDK 22 and later let the jar's code load natives without a warning.
    list(APPEND manifest "Main-Class: ${arg_MAIN_CLASS}\n" "Class-Path: ${class_path}\n"
                         "Enable-Native-Access: ALL-UNNAMED\n")
  endif()
  set(manifest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  string(JOIN "" manifest ${manifest})
  # Written only when it changes, so that configuring again rebuilds nothing.
  file(CONFIGURE OUTPUT ${manifest_file} CONTENT "${manifest}")

  set(repack ${CMAKE_COMMAND} -DJAR=${Java_JAR_EXECUTABLE} -DOUTPUT=${output} -DINPUTS=${input}
             -DMANIFEST=${manifest_file})
  set(commands)
  set(depends ${arg_JAR} ${input} ${manifest_file} ${PROJECT_SOURCE_DIR}/cmake/RepackJar.cmake)
  if(arg_LIBRARY AND SHIPPED_NATIVE_PLATFORM)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
    set(folder com/quorvane/javapos/natives/${SHIPPED_NATIVE_PLATFORM})
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
         COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${folder}
         COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${arg_LIBRARY}> ${stage}/${folder}/
         # The debug information stays in the build tree. strip stamps a DLL's header with
         # SOURCE_DATE_EPOCH, else with the time it runs.
         COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SHIPPED_DATE_EPOCH}
                 ${CMAKE_STRIP} --strip-debug ${stage}/${folder}/$<TARGET_FILE_NAME:${arg_LIBRARY}>)
    list(APPEND repack -DFILES_DIR=${stage})
    list(APPEND depends ${arg_LIBRARY})
  endif()
  list(APPEND commands COMMAND ${repack} -P ${PROJECT_SOURCE_DIR}/cmake/RepackJar.cmake)
  add_custom_command(OUTPUT ${output} ${commands} DEPENDS ${depends}
                     COMMENT "Shipped jar ${name}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${target} PROPERTIES JAR_FILE ${output})
  include(GNUInstallDirs)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
  # Only the build machine's own build makes the repository: scripts/dist.sh takes the Linux
  # build's, and a cross build's (its Javadoc above all) would cost every cross preset time unread.
  if(arg_MAVEN AND NOT CMAKE_CROSSCOMPILING)
    _shipped_maven_artifact(${target} ${arg_MAVEN} "${arg_TITLE}" ${output} ${manifest_file}
                            ${arg_SOURCES})
  endif()
endfunction()

function(_shipped_maven_artifact target artifact title jar manifest)
  string(REPLACE "." "/" group_dir ${SHIPPED_MAVEN_GROUP})
  set(dir ${SHIPPED_MAVEN_DIR}/${group_dir}/${artifact}/${PROJECT_VERSION})
  set(base ${dir}/${artifact}-${PROJECT_VERSION})
  set(MAVEN_GROUP ${SHIPPED_MAVEN_GROUP})
  set(MAVEN_ARTIFACT ${artifact})
  set(MAVEN_NAME ${title})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/maven/pom.xml.in ${base}.pom @ONLY)

  set(sources ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources)
  set(javadoc ${CMAKE_CURRENT_BINARY_DIR}/${target}_javadoc)
  set(copies)
  foreach(source IN LISTS ARGN)
    # Every source lies under its package's folders, com/...
    string(REGEX REPLACE "^.*/(com/.*)$" "\\1" relative ${source})
    get_filename_component(folder ${relative} DIRECTORY)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${sources}/${folder}
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${sources}/${folder}/)
  endforeach()
  get_filename_component(jdk_bin ${Java_JAVAC_EXECUTABLE} DIRECTORY)
  set(repack ${CMAKE_COMMAND} -DJAR=${Java_JAR_EXECUTABLE} -DMANIFEST=${manifest})
  set(script ${PROJECT_SOURCE_DIR}/cmake/RepackJar.cmake)
  add_custom_command(
    OUTPUT ${base}.jar ${base}-sources.jar ${base}-javadoc.jar
    COMMAND ${CMAKE_COMMAND} -E copy ${jar} ${base}.jar
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${sources} ${javadoc}
    ${copies}
    COMMAND ${repack} -DOUTPUT=${base}-sources.jar -DFILES_DIR=${sources} -P ${script}
    COMMAND ${jdk_bin}/javadoc -quiet -Xdoclint:all -Werror -notimestamp --release 8
            -encoding UTF-8 -d ${javadoc} ${ARGN}
    COMMAND ${repack} -DOUTPUT=${base}-javadoc.jar -DFILES_DIR=${javadoc} -P ${script}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -P ${PROJECT_SOURCE_DIR}/cmake/MavenChecksums.cmake
    DEPENDS ${target} ${jar} ${ARGN} ${base}.pom ${script}
    COMMENT "Maven artefacts of ${artifact}" VERBATIM)
  add_custom_target(${target}_maven ALL DEPENDS ${base}.jar)
endfunction()

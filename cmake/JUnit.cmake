# JUnit 5 tests in a real Java VM, registered with ctest.
#
# The tests run under the console launcher of the Debian package `junit5` in a VM started with
# -Xcheck:jni, so every JNI call of a native library under test is checked; a test fails when
# the launcher reports a failure or when the VM prints any JNI warning or error. A VM that crashes
# prints its error report there too, not into a file beside the test.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/JUnit.cmake)   # once or many times
#
#   add_junit_jar(<target> SOURCES <Test.java...> [INCLUDE_JARS <jar targets or paths...>])
#       Compiles JUnit test classes (Jupiter API and params) against the JUnit jars and the
#       given jars, e.g. the jar that declares the native methods, into <target>.jar.
#
#   add_junit_test(NAME <ctest name>
#                  CLASSPATH <jar targets or paths...>
#                  [LIBRARY_PATH <library targets or directories...>]
#                  [ENVIRONMENT <VAR=value...>]
#                  [SELECT <kind:value...>]
#                  [JVM_ARGS <args...>]
#                  [LABELS <labels...>] [TIMEOUT <seconds>])
#       CLASSPATH   the test jar and what it needs; every entry is scanned for test classes
#                   unless SELECT is given.
#       LIBRARY_PATH  becomes -Djava.library.path (a library target stands for its directory),
#                   so System.loadLibrary finds the library under test.
#       ENVIRONMENT set for the VM, e.g. LD_LIBRARY_PATH for libraries that native code dlopens
#                   (an LD_PRELOAD given here is kept, after the sanitizer runtime).
#       SELECT      launcher selectors: class:<name>, method:<class#method>, package:<name>,
#                   e.g. SELECT class:com.example.FooTest
#       The test carries the label `jvm`. Under AddressSanitizer (gcc) the shared sanitizer runtime
#       is preloaded into the VM, which itself is not instrumented; under ThreadSanitizer the test
#       is registered but disabled (ctest lists it as not run), since the VM cannot host it
#       (cmake/Sanitizers.cmake says which are on).
#
#   junit_command(<out> CLASSPATH <...> [LIBRARY_PATH <...>] [SELECT <...>] [JVM_ARGS <...>])
#       The VM's command line that add_junit_test registers, as a list, for a test that runs it
#       somewhere else (the test guest); the arguments mean what they mean there.
#
# tests/pentrel/jni_check shows that a JNI misuse really fails a test run.
include_guard(GLOBAL)

find_package(Java 17 REQUIRED COMPONENTS Runtime Development)
include(UseJava)

set(JUNIT_CONSOLE_JAR /usr/share/java/junit-platform-console-standalone.jar
    CACHE FILEPATH "JUnit 5 console launcher (Debian package junit5)")
if(NOT EXISTS "${JUNIT_CONSOLE_JAR}")
  message(FATAL_ERROR "JUnit 5 console launcher not found at ${JUNIT_CONSOLE_JAR}: "
                      "install the Debian package junit5 (scripts/install-deps.sh jvm)")
endif()
# Internal cache entries, not plain variables: the include guard is global, so every folder
# that uses the functions must see them, not only the folder that included this file first.
# The launcher jar holds the Jupiter API and params; apiguardian only quiets javac.
set(junit_jars ${JUNIT_CONSOLE_JAR})
if(EXISTS /usr/share/java/apiguardian-api.jar)
  list(APPEND junit_jars /usr/share/java/apiguardian-api.jar)
endif()
set(JUNIT_COMPILE_JARS "${junit_jars}" CACHE INTERNAL "jars that JUnit test classes compile against")

# What -Xcheck:jni (HotSpot 17) prints when a native method misuses JNI.
set(JUNIT_JNI_WARNING_PATTERNS
    "WARNING in native method"
    "FATAL ERROR in native method"
    "WARNING: JNI local refs"
    "Warning: Calling other JNI functions"
    "Warning: [A-Z0-9]+ handler modified"
    CACHE INTERNAL "what a JNI misuse makes the VM print")

function(add_junit_jar target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;INCLUDE_JARS")
  list(APPEND CMAKE_JAVA_COMPILE_FLAGS -encoding UTF-8)
  add_jar(${target} SOURCES ${arg_SOURCES} INCLUDE_JARS ${JUNIT_COMPILE_JARS} ${arg_INCLUDE_JARS})
endfunction()

# A jar target stands for its file, a library target for its directory, anything else for itself.
function(_junit_resolve out kind)
  set(paths)
  foreach(item IN LISTS ARGN)
    if(NOT TARGET ${item})
      list(APPEND paths ${item})
    elseif(kind STREQUAL "jar")
      get_target_property(jar ${item} JAR_FILE)
      list(APPEND paths ${jar})
    else()
      list(APPEND paths $<TARGET_FILE_DIR:${item}>)
    endif()
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# Adds what a sanitized build needs to the test's environment. The sanitizer runtime must be the
# first preloaded library, ahead of any the test preloads itself.
function(_junit_sanitizer_setup env_var out_disabled)
  set(env ${${env_var}})
  set(disabled FALSE)
  if("thread" IN_LIST DALVEX_SANITIZERS)
    set(disabled TRUE)
  elseif("address" IN_LIST DALVEX_SANITIZERS)
    if(NOT DALVEX_ASAN_RUNTIME)
      # No shared sanitizer runtime to preload (e.g. clang's static one): the VM cannot host it.
      set(disabled TRUE)
    endif()
    set(preload ${DALVEX_ASAN_RUNTIME})
    list(FILTER env EXCLUDE REGEX "^LD_PRELOAD=")
    foreach(entry IN LISTS ${env_var})
      if(entry MATCHES "^LD_PRELOAD=(.+)$")
        string(APPEND preload ":${CMAKE_MATCH_1}")
      endif()
    endforeach()
    # The VM handles SIGSEGV itself and keeps memory until exit: let it.
    list(APPEND env "LD_PRELOAD=${preload}"
         "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1")
  endif()
  set(${env_var} ${env} PARENT_SCOPE)
  set(${out_disabled} ${disabled} PARENT_SCOPE)
endfunction()

function(junit_command out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "CLASSPATH;LIBRARY_PATH;SELECT;JVM_ARGS")
  if(NOT arg_CLASSPATH)
    message(FATAL_ERROR "junit_command needs CLASSPATH")
  endif()
  _junit_resolve(classpath jar ${arg_CLASSPATH})
  _junit_resolve(libpath dir ${arg_LIBRARY_PATH})
  string(JOIN ":" classpath_arg ${classpath})
  string(JOIN ":" libpath_arg ${libpath})

  set(selectors)
  foreach(select IN LISTS arg_SELECT)
    if(NOT select MATCHES "^(class|method|package):(.+)$")
      message(FATAL_ERROR "junit_command: SELECT '${select}' is not class:, method: or package:")
    endif()
    list(APPEND selectors "--select-${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
  endforeach()
  if(NOT selectors)
    set(selectors "--scan-classpath=${classpath_arg}")
  endif()

  # A VM that crashes prints its error report with the test's output: a report file left in a
  # build tree that CI throws away, or in the test guest, tells nobody anything.
  set(${out} ${Java_JAVA_EXECUTABLE} -Xcheck:jni -XX:+ErrorFileToStdout
             "-Djava.library.path=${libpath_arg}"
             ${arg_JVM_ARGS} "-cp" "${JUNIT_CONSOLE_JAR}:${classpath_arg}"
             org.junit.platform.console.ConsoleLauncher
             --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests
             ${selectors} PARENT_SCOPE)
endfunction()

function(add_junit_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;TIMEOUT"
                        "CLASSPATH;LIBRARY_PATH;ENVIRONMENT;SELECT;JVM_ARGS;LABELS")
  if(NOT arg_NAME OR NOT arg_CLASSPATH)
    message(FATAL_ERROR "add_junit_test needs NAME and CLASSPATH")
  endif()
  junit_command(command CLASSPATH ${arg_CLASSPATH} LIBRARY_PATH ${arg_LIBRARY_PATH}
                SELECT ${arg_SELECT} JVM_ARGS ${arg_JVM_ARGS})
  add_test(NAME ${arg_NAME} COMMAND ${command})

  set(environment ${arg_ENVIRONMENT})
  _junit_sanitizer_setup(environment disabled)
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set_tests_properties(${arg_NAME} PROPERTIES
                       FAIL_REGULAR_EXPRESSION "${JUNIT_JNI_WARNING_PATTERNS}"
                       ENVIRONMENT "${environment}"
                       LABELS "jvm;${arg_LABELS}"
                       TIMEOUT ${arg_TIMEOUT}
                       DISABLED ${disabled})
endfunction()

# FindJNI looks for a JDK only through JAVA_HOME: when it is unset, point it at the JDK whose
# javac is on the PATH (through its symbolic links, e.g. Debian's alternatives).
if("$ENV{JAVA_HOME}" STREQUAL "")
  find_program(DALVEX_JAVAC javac DOC "javac of the JDK used when JAVA_HOME is unset")
  if(DALVEX_JAVAC)
    file(REAL_PATH "${DALVEX_JAVAC}" _jdk_javac)
    get_filename_component(_jdk_bin "${_jdk_javac}" DIRECTORY)
    get_filename_component(_jdk_home "${_jdk_bin}" DIRECTORY)
    set(ENV{JAVA_HOME} "${_jdk_home}")
    unset(_jdk_javac)
    unset(_jdk_bin)
    unset(_jdk_home)
  endif()
endif()

# The part of the two mingw-w64 toolchain files they share; MINGW_TRIPLET is set by the includer.
set(CMAKE_SYSTEM_NAME Windows)

# The posix flavour has the whole C++ thread library; -static below keeps its runtime inside the DLLs.
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump of the target")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
# Programs (javac, jar, objdump) run on the build machine; libraries and headers are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A VM loads the DLLs from anywhere: libgcc, libstdc++ and winpthread go inside them, so they
# import system DLLs only. No stdcall fix-up: a decorated name must match exactly or fail the link.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--disable-stdcall-fixup")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--disable-stdcall-fixup")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--disable-stdcall-fixup")

# JNI: the build machine's JDK headers with a Windows jni_md.h of our own in place of its Linux
# one. No Windows JVM is at hand, and none is linked: the library entries only satisfy FindJNI.
include(${CMAKE_CURRENT_LIST_DIR}/JdkHome.cmake)
set(_mingw_java_home "$ENV{JAVA_HOME}")
set(JAVA_INCLUDE_PATH "${_mingw_java_home}/include" CACHE PATH "jni.h of the build machine's JDK")
set(JAVA_INCLUDE_PATH2 "${CMAKE_CURRENT_LIST_DIR}/win32" CACHE PATH "Windows jni_md.h")
set(JAVA_AWT_INCLUDE_PATH "${_mingw_java_home}/include" CACHE PATH "jawt.h (unused)")
set(JAVA_JVM_LIBRARY jvm CACHE STRING "never linked")
set(JAVA_AWT_LIBRARY jawt CACHE STRING "never linked")
unset(_mingw_java_home)

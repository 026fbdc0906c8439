# The part of the two mingw-w64 toolchain files they share; MINGW_TRIPLET is set by the includer.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 flavour: its runtime calls only what Windows 2000 has. The posix flavour's thread
# library (winpthread) imports GetTickCount64 (Vista) and vectored exception handlers (XP). The
# price: no std::thread or std::mutex, which the libraries do not use; test programs make their
# threads with the Win32 calls.
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump of the target")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
# Programs (javac, jar, objdump) run on the build machine; libraries and headers are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A VM loads the DLLs from anywhere: libgcc and libstdc++ go inside them, so they import system
# DLLs only. No stdcall fix-up: a decorated name must match exactly or fail the link. The header
# names the oldest Windows served (MINGW_WINDOWS_FLOOR, major.minor, set by the includer) as the
# OS and subsystem version, and carries no time stamp, so that two builds are byte for byte equal.
string(REPLACE "." ";" _mingw_floor "${MINGW_WINDOWS_FLOOR}")
list(GET _mingw_floor 0 _mingw_major)
list(GET _mingw_floor 1 _mingw_minor)
string(CONCAT _mingw_link_flags "-static -Wl,--disable-stdcall-fixup -Wl,--no-insert-timestamp"
              " -Wl,--major-os-version,${_mingw_major},--minor-os-version,${_mingw_minor}"
              " -Wl,--major-subsystem-version,${_mingw_major},--minor-subsystem-version,${_mingw_minor}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_mingw_link_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_mingw_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_mingw_link_flags}")
unset(_mingw_floor)
unset(_mingw_major)
unset(_mingw_minor)
unset(_mingw_link_flags)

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

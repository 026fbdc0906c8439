# 64-bit ARM Linux with Debian's cross toolchain (g++-aarch64-linux-gnu); the test programs run
# under qemu-user, with the target's libraries from the cross toolchain's sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
# Programs (javac, jar, readelf) run on the build machine; libraries and headers are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# JNI: the build machine's JDK headers (its Linux jni_md.h serves every Linux architecture). No
# VM is linked: the library entries only satisfy FindJNI.
include(${CMAKE_CURRENT_LIST_DIR}/JdkHome.cmake)
set(JAVA_INCLUDE_PATH "$ENV{JAVA_HOME}/include" CACHE PATH "jni.h of the build machine's JDK")
set(JAVA_INCLUDE_PATH2 "$ENV{JAVA_HOME}/include/linux" CACHE PATH "jni_md.h")
set(JAVA_AWT_INCLUDE_PATH "$ENV{JAVA_HOME}/include" CACHE PATH "jawt.h (unused)")
set(JAVA_JVM_LIBRARY jvm CACHE STRING "never linked")
set(JAVA_AWT_LIBRARY jawt CACHE STRING "never linked")

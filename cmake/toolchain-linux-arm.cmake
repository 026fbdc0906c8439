# 32-bit ARM Linux, hard-float ARMv7 (armhf), with Debian's cross toolchain
# (g++-arm-linux-gnueabihf, whose defaults are ARMv7-A, Thumb-2, VFPv3-D16); the test programs run
# under qemu-user, with the target's libraries from the cross toolchain's sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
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

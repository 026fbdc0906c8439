# What the ARM Linux toolchains share: Debian's cross compilers for LINUX_TRIPLET, the test programs
# run under qemu-user (LINUX_QEMU) with the target's libraries from the cross toolchain's sysroot.
# The including toolchain sets CMAKE_SYSTEM_PROCESSOR, LINUX_TRIPLET and LINUX_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${LINUX_TRIPLET})
set(CMAKE_C_COMPILER ${LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LINUX_TRIPLET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LINUX_QEMU} -L /usr/${LINUX_TRIPLET})

set(CMAKE_FIND_ROOT_PATH /usr/${LINUX_TRIPLET})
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

# 32-bit ARM Linux, hard-float ARMv7 (armhf), with Debian's cross toolchain
# (g++-arm-linux-gnueabihf, whose defaults are ARMv7-A, Thumb-2, VFPv3-D16).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(LINUX_TRIPLET arm-linux-gnueabihf)
set(LINUX_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)

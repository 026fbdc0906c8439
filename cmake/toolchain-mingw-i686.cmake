# 32-bit Windows, the reference target: i686 DLLs with decorated stdcall exports.
set(CMAKE_SYSTEM_PROCESSOR x86)
# Oldest Windows served: Windows 2000.
set(MINGW_WINDOWS_FLOOR 5.0)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

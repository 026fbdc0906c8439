# 64-bit Windows: x86-64 DLLs with plain export names, tested under wine64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
# Oldest Windows served: XP x64 and Server 2003 (version 5.2), the first 64-bit Windows.
set(MINGW_WINDOWS_FLOOR 5.2)
set(MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

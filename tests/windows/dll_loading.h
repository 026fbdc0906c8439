// Loading a DLL under test and resolving its JNI exports by the name a VM of this width uses.
#pragma once

#include <windows.h>

#include <string>

namespace dlltest {

// Paths come from CMake in the build machine's form; wine maps that root to drive Z:.
inline std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// A 32-bit VM looks up "_name@bytes"; a 64-bit one the plain name.
inline std::string ExportName(const char* plainName, int argumentBytes) {
#if defined(_WIN64)
    (void)argumentBytes;
    return plainName;
#else
    return "_" + std::string(plainName) + "@" + std::to_string(argumentBytes);
#endif
}

template <typename Function>
Function Resolve(HMODULE module, const char* plainName, int argumentBytes) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(
        GetProcAddress(module, ExportName(plainName, argumentBytes).c_str())));
}

}  // namespace dlltest

// The engine loader of Windows: LoadLibraryA by bare name, so the platform's DLL search order
// applies (the program's directory, the system directories, the current directory, PATH).
#include <windows.h>

#include "engine_loader.h"

namespace pentrel {

namespace {
constexpr const char* kEngineFileName = "Wendrake.dll";
}

EngineLibrary::EngineLibrary() : module_(LoadLibraryA(kEngineFileName)) {}

EngineLibrary::~EngineLibrary() {
    if (module_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module_));
    }
}

EntryPoint EngineLibrary::Find(const char* name) const {
    return reinterpret_cast<EntryPoint>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

void WaitMilliseconds(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

}  // namespace pentrel

// The engine loader of POSIX platforms: dlopen by absolute path only. A bare name would hand the
// search to the dynamic loader, which takes an empty or relative element of LD_LIBRARY_PATH (as
// "export LD_LIBRARY_PATH=/x:$LD_LIBRARY_PATH" leaves when it was unset) for the current
// directory, ahead of every other place.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine_loader.h"

namespace pentrel {

namespace {

constexpr char kEngineFileName[] = "libWendrake.so";
constexpr std::size_t kPathCapacity = 4096;  // PATH_MAX, the terminating zero included

// Where an administrator installs shared libraries, the local ones first, as the loader cache
// (ldconfig) of the systems served lists them.
constexpr const char* kSystemDirectories[] = {
#ifdef PENTREL_MULTIARCH
    "/usr/local/lib/" PENTREL_MULTIARCH,
#endif
    "/usr/local/lib",
#ifdef PENTREL_MULTIARCH
    "/usr/lib/" PENTREL_MULTIARCH,
#endif
#if UINTPTR_MAX > 0xFFFFFFFFu
    "/usr/lib64",
#endif
    "/usr/lib",
};

// Tries the engine in the directory of that length. Returns false when the directory cannot hold
// it (not absolute, too long, no such file), so the next place is tried; true when the file is
// there, with `module` the loaded engine or null when it would not load.
bool TryDirectory(const char* directory, std::size_t length, void*& module) {
    while (length > 1 && directory[length - 1] == '/') {
        --length;
    }
    if (length == 0 || directory[0] != '/' || length + 1 + sizeof kEngineFileName > kPathCapacity) {
        return false;
    }
    char path[kPathCapacity];
    std::memcpy(path, directory, length);
    path[length] = '/';
    std::memcpy(path + length + 1, kEngineFileName, sizeof kEngineFileName);
    if (access(path, F_OK) != 0) {
        return false;
    }
    // RTLD_LOCAL keeps the engine's symbols away from every other library; RTLD_NOW fails a
    // broken engine at load time, not in the middle of a job.
    module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return true;
}

bool TryString(const char* directory, void*& module) {
    return TryDirectory(directory, std::strlen(directory), module);
}

// The elements of LD_LIBRARY_PATH in order; TryDirectory passes over the empty and relative ones.
bool TryLibraryPath(void*& module) {
    const char* list = std::getenv("LD_LIBRARY_PATH");
    if (list == nullptr) {
        return false;
    }
    for (const char* element = list;;) {
        const char* end = std::strchr(element, ':');
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - element) : std::strlen(element);
        if (TryDirectory(element, length, module)) {
            return true;
        }
        if (end == nullptr) {
            return false;
        }
        element = end + 1;
    }
}

// The directory of the file this bridge was loaded from: any address inside it names it.
bool TryBridgeDirectory(void*& module) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&TryBridgeDirectory), &info) == 0 ||
        info.dli_fname == nullptr) {
        return false;
    }
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash != nullptr &&
           TryDirectory(info.dli_fname, static_cast<std::size_t>(slash - info.dli_fname), module);
}

void* Load() {
    void* module = nullptr;
    const char* configured = std::getenv(kEngineDirVariable);
    if (configured != nullptr && configured[0] != '\0') {
        TryString(configured, module);
        return module;
    }
    if (TryLibraryPath(module) || TryBridgeDirectory(module)) {
        return module;
    }
    for (const char* directory : kSystemDirectories) {
        if (TryString(directory, module)) {
            return module;
        }
    }
    return nullptr;
}

}  // namespace

EngineLibrary::EngineLibrary() : module_(Load()) {}

EngineLibrary::~EngineLibrary() {
    if (module_ != nullptr) {
        dlclose(module_);
    }
}

EntryPoint EngineLibrary::Find(const char* name) const {
    return reinterpret_cast<EntryPoint>(dlsym(module_, name));
}

void WaitMilliseconds(std::uint32_t milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal handler of the host process must not cut the wait short.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace pentrel

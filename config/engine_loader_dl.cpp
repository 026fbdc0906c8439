// The engine loader of POSIX platforms: dlopen by bare name, so LD_LIBRARY_PATH, the bridge's
// own run path ($ORIGIN: the bridge's directory), the loader cache and the system directories
// are searched, in that order.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>

#include "engine_loader.h"

namespace pentrel {

namespace {
constexpr const char* kEngineFileName = "libWendrake.so";
}

// RTLD_LOCAL keeps the engine's symbols away from every other library; RTLD_NOW fails a
// broken engine at load time, not in the middle of a job.
EngineLibrary::EngineLibrary() : module_(dlopen(kEngineFileName, RTLD_NOW | RTLD_LOCAL)) {}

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

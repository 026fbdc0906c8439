// The platform seam of Pentrel: loading the configuration engine for one call, finding its entry
// points, unloading it, and the plain wait of the flash job.
//
// One implementation is linked: engine_loader_dl.cpp (dlopen) or engine_loader_win32.cpp
// (LoadLibraryA). Nothing here throws, logs or keeps state between calls.
#pragma once

#include <cstdint>

namespace pentrel {

// An entry point as the platform hands it out; the caller gives it the job's own type.
using EntryPoint = void (*)();

// The engine, loaded by its bare file name so that the platform's library search order applies
// ("Wendrake.dll" on Windows, "libWendrake.so" elsewhere), and unloaded when this goes away.
class EngineLibrary {
public:
    EngineLibrary();   // loads; loaded() tells whether it worked
    ~EngineLibrary();  // unloads if loaded; the result of the unload is not looked at
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    // The export of that plain name, or null when the engine has none. Only when loaded().
    EntryPoint Find(const char* name) const;

private:
    void* module_;
};

// Blocks the calling thread for that long; no timer, no thread.
void WaitMilliseconds(std::uint32_t milliseconds);

}  // namespace pentrel

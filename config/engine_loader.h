// The platform seam of Pentrel: loading the configuration engine for one call, finding its entry
// points, unloading it, and the plain wait of the flash job.
//
// One implementation is linked: engine_loader_dl.cpp (dlopen) or engine_loader_win32.cpp
// (LoadLibraryExW). Nothing here throws, logs or keeps state between calls.
#pragma once

#include <cstdint>

namespace pentrel {

// An entry point as the platform hands it out; the caller gives it the job's own type.
using EntryPoint = void (*)();

// The environment variable that names the one directory to load the engine from, instead of the
// default places. It must hold an absolute path; any other value loads nothing.
inline constexpr const char* kEngineDirVariable = "WENDRAKE_ENGINE_DIR";

// The engine ("Wendrake.dll" on Windows, "libWendrake.so" elsewhere), loaded by absolute path and
// unloaded when this goes away. The places are tried in a fixed order and the first that holds a
// file of the engine's name is the one loaded: if that file does not load, nothing is loaded. A
// place that is not an absolute path is never tried, so neither the current directory nor the
// platform's library search order can supply an engine:
// - the directory that kEngineDirVariable names, when it is set and not empty, and nothing else;
// - otherwise, on Windows: the directory of the bridge's own module, the program's directory and
//   the system directory; elsewhere: the absolute directories of LD_LIBRARY_PATH, the bridge's
//   own directory and the system's library directories.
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

// The engine loader of Windows: LoadLibraryExW by absolute path only. A bare name would hand the
// search to the loader, which looks in the current directory (on Windows 2000 and XP before SP2
// right after the program's directory) and along PATH, places other users may write.
//
// Only functions of Windows 2000 are used: GetModuleHandleExW, the usual way to find the module
// that holds an address, came with XP, and VirtualQuery answers the same question.
#include <windows.h>

#include <cstddef>

#include "engine_loader.h"

namespace pentrel {

namespace {

constexpr wchar_t kEngineFileName[] = L"Wendrake.dll";
constexpr wchar_t kEngineDirVariableW[] = L"WENDRAKE_ENGINE_DIR";
constexpr std::size_t kFileNameUnits = sizeof kEngineFileName / sizeof(wchar_t);  // with its zero
// MAX_PATH bounds what Windows 2000 loads; the rest leaves room for a \\?\ or UNC form.
constexpr DWORD kPathCapacity = 1024;

// The name's two spellings, for the narrow and the wide API, must not drift apart.
constexpr bool SameName(const wchar_t* wide, const char* narrow) {
    for (; *narrow != '\0'; ++wide, ++narrow) {
        if (*wide != static_cast<wchar_t>(*narrow)) {
            return false;
        }
    }
    return *wide == L'\0';
}
static_assert(SameName(kEngineDirVariableW, kEngineDirVariable));

// A dialog of the loader or of the file system (a bad image, a missing dependency, a drive
// without its medium) would block a thread that nobody in a service sees: fail instead. Windows 7
// and later keep the mode per thread; before, it is the process's, and two overlapping loads may
// leave these flags set when both are done, which a service wants anyway.
class NoErrorDialogs {
public:
    NoErrorDialogs() : perThread_(FindSetThreadErrorMode()) {
        if (perThread_ != nullptr && perThread_(kFlags, &previous_)) {
            return;
        }
        perThread_ = nullptr;
        previous_ = SetErrorMode(kFlags);
        SetErrorMode(previous_ | kFlags);
    }
    ~NoErrorDialogs() {
        if (perThread_ != nullptr) {
            perThread_(previous_, nullptr);
        } else {
            SetErrorMode(previous_);
        }
    }
    NoErrorDialogs(const NoErrorDialogs&) = delete;
    NoErrorDialogs& operator=(const NoErrorDialogs&) = delete;

private:
    using SetThreadErrorModeFunction = BOOL(WINAPI*)(DWORD, DWORD*);
    static constexpr UINT kFlags = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

    // Looked up, not imported: Windows 2000 has no SetThreadErrorMode.
    static SetThreadErrorModeFunction FindSetThreadErrorMode() {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel == nullptr
                   ? nullptr
                   : reinterpret_cast<SetThreadErrorModeFunction>(
                         reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadErrorMode")));
    }

    SetThreadErrorModeFunction perThread_;
    DWORD previous_ = 0;
};

// "X:\..." or "\\server\..." (and "\\?\..."); a drive-relative or rooted-only path depends on the
// process's current drive or directory.
bool IsAbsolute(const wchar_t* path, std::size_t length) {
    const bool drive =
        length >= 3 &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && path[2] == L'\\';
    const bool unc = length >= 3 && path[0] == L'\\' && path[1] == L'\\';
    return drive || unc;
}

// Tries the engine in the directory held in the first `length` units of `path` (a buffer of
// kPathCapacity units). Returns false when the directory cannot hold it (not absolute, too long,
// no such file), so the next place is tried; true when the file is there, with `module` the loaded
// engine or null when it would not load.
bool TryDirectory(wchar_t* path, std::size_t length, HMODULE& module) {
    for (std::size_t i = 0; i < length; ++i) {
        if (path[i] == L'/') {
            path[i] = L'\\';  // LOAD_WITH_ALTERED_SEARCH_PATH takes backslashes only
        }
    }
    while (length > 3 && path[length - 1] == L'\\') {
        --length;
    }
    if (!IsAbsolute(path, length) || length + 1 + kFileNameUnits > kPathCapacity) {
        return false;
    }
    std::size_t end = length;
    if (path[end - 1] != L'\\') {
        path[end++] = L'\\';
    }
    for (std::size_t i = 0; i < kFileNameUnits; ++i) {
        path[end + i] = kEngineFileName[i];
    }
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    // The engine's own dependencies are then looked for in its directory first.
    module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return true;
}

// The directory of a module's file; false when its name does not fit the buffer (Windows 2000
// and XP then return a name cut short, without its terminating zero).
bool TryModuleDirectory(HMODULE owner, HMODULE& module) {
    wchar_t path[kPathCapacity];
    const DWORD length = GetModuleFileNameW(owner, path, kPathCapacity);
    if (length == 0 || length >= kPathCapacity) {
        return false;
    }
    std::size_t slash = length;
    while (slash > 0 && path[slash - 1] != L'\\') {
        --slash;
    }
    return slash > 0 && TryDirectory(path, slash, module);
}

// The module that holds this code: the base of the allocation it lies in.
HMODULE BridgeModule() {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(&BridgeModule), &region, sizeof region) == 0) {
        return nullptr;
    }
    return static_cast<HMODULE>(region.AllocationBase);
}

HMODULE Load() {
    const NoErrorDialogs quiet;
    HMODULE module = nullptr;
    wchar_t path[kPathCapacity];
    const DWORD configured = GetEnvironmentVariableW(kEngineDirVariableW, path, kPathCapacity);
    if (configured >= kPathCapacity) {
        return nullptr;  // set, but longer than any directory the engine can be loaded from
    }
    if (configured > 0) {
        TryDirectory(path, configured, module);
        return module;
    }
    const HMODULE bridge = BridgeModule();
    if ((bridge != nullptr && TryModuleDirectory(bridge, module)) ||
        TryModuleDirectory(nullptr, module)) {
        return module;
    }
    // A 32-bit process on 64-bit Windows is given System32 and reads SysWOW64 through it.
    const DWORD system = GetSystemDirectoryW(path, kPathCapacity);
    if (system > 0 && system < kPathCapacity) {
        TryDirectory(path, system, module);
    }
    return module;
}

}  // namespace

EngineLibrary::EngineLibrary() : module_(Load()) {}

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

/*
 * Answers HID discovery from one shared World, using an interface's position in its list as the
 * key from call to call. Enumeration stores that position in Reserved, the detail query turns it
 * into a path, the open turns the path into a made-up handle, and the hid.dll calls recover it
 * from the handle or the preparsed data. An acquiring call raises its counter on success, except
 * that a detail block counts as soon as the second query sees it. The hid.dll functions are
 * defined under their own names, while the others are reached through the import pointers at the
 * end. Reset comes first, then the script, then discovery.
 */
#include "api_doubles.h"

// clang-format off
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace doubles {
namespace {

const GUID kHidGuid = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
// A made-up value that is compared but never dereferenced; it lets the fakes tell their own set
// from another.
const HDEVINFO kSet = reinterpret_cast<HDEVINFO>(static_cast<std::intptr_t>(0x7D000000));
// Interface i gets the handle kFirstHandle + 4 * i, so interface 2 has 0x7E000008.
constexpr std::intptr_t kFirstHandle = 0x7E000000;

// HidP_GetCaps and HidD_FreePreparsedData receive no handle, so the preparsed data itself has to
// carry the index.
struct Token {
    int index;
};
// The size must match the limit in IndexOfHandle, which is what keeps HidD_GetPreparsedData inside
// this array.
Token tokens[64];  // the preparsed data of interface i is &tokens[i]

// Blocks the second detail query filled and not yet freed.
void* liveBlocks[64];

// Declared apart from the definition because GCC does not accept a trailing attribute on a
// function definition. It makes the compiler check the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char line[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

void Log(const std::string& line) {
    TheWorld().log.push_back(line);
}

// One step fails at one index. ClassDevs belongs to no interface and asks with index 0, so failAt
// must be 0 for that step to fail.
bool Fails(Step step, int index) {
    const World& world = TheWorld();
    return world.failStep == step && world.failAt == index;
}

// Undoes the handle arithmetic: 0x7E000008 gives 2, while 0x7E000006 is no multiple of 4 and gives
// -1, as does INVALID_HANDLE_VALUE. A result of 0 or more proves the form of the handle, not that
// such an interface is scripted, so callers also ask At.
int IndexOfHandle(HANDLE handle) {
    const std::intptr_t value = reinterpret_cast<std::intptr_t>(handle);
    const std::intptr_t index = (value - kFirstHandle) / 4;
    if (value < kFirstHandle || (value - kFirstHandle) % 4 != 0 || index >= 64) return -1;
    return static_cast<int>(index);
}

// Null for an index outside the script, including the -1 of a foreign handle. The pointer goes
// into the vector and holds only until the list changes.
const Interface* At(int index) {
    const World& world = TheWorld();
    if (index < 0 || index >= static_cast<int>(world.interfaces.size())) return nullptr;
    return &world.interfaces[static_cast<std::size_t>(index)];
}

template <typename Function>
Function Real(const char* module, const char* name) {
    // GetProcAddress yields the module's own export, so the call goes past the replaced import
    // pointers instead of back into the fake. The step through void* avoids a warning about
    // casting between unlike function types.
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(module), name)));
}

// The detail record's fixed part and the path with its NUL.
DWORD RequiredSize(const Interface& device) {
    // Uses offsetof because sizeof would also count the one-character DevicePath and any padding.
    // With the path at offset 4, a path of 20 characters needs 4 + 20 + 1 = 25 bytes.
    return static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) +
                              device.path.size() + 1);
}

}  // namespace

World& TheWorld() {
    static World world;
    return world;
}

// Forgetting the live blocks matters as much as the new World: a block left from an earlier test
// and freed later would otherwise take the fresh count to -1. The tokens can stay, since each is
// written before it is handed out.
void Reset() {
    TheWorld() = World{};
    std::memset(liveBlocks, 0, sizeof liveBlocks);
}

// Judges the value alone, so the answer stays true after the handle is closed.
bool IsScripted(HANDLE handle) {
    return IndexOfHandle(handle) >= 0;
}

bool Logged(const std::string& line) {
    for (const std::string& entry : TheWorld().log) {
        if (entry == line) return true;
    }
    return false;
}

// Matches by prefix, so "CloseHandle 1" also counts "CloseHandle 10"; use Logged for one exact
// line.
int CountLogged(const std::string& prefix) {
    int count = 0;
    for (const std::string& entry : TheWorld().log) {
        if (entry.compare(0, prefix.size(), prefix) == 0) ++count;
    }
    return count;
}

}  // namespace doubles

using doubles::At;
using doubles::Fails;
using doubles::Format;
using doubles::Log;
using doubles::Step;
using doubles::TheWorld;

// ---------------------------------------------------------------------------------------------
// hid.dll: called directly.

extern "C" {

void WINAPI HidD_GetHidGuid(LPGUID guid) {
    Log("HidD_GetHidGuid");
    *guid = doubles::kHidGuid;
}

BOOLEAN WINAPI HidD_GetAttributes(HANDLE handle, PHIDD_ATTRIBUTES attributes) {
    const int index = doubles::IndexOfHandle(handle);
    // Logged before the checks, so refused calls show up too. Size is recorded for the test to
    // compare and has no effect on the answer.
    Log(Format("HidD_GetAttributes %d Size=%lu", index, attributes->Size));
    const doubles::Interface* device = At(index);
    if (device == nullptr || Fails(Step::Attributes, index)) return FALSE;
    attributes->VendorID = device->vendor;
    // Gives each interface its own product id: interface 3 reports 0x1003.
    attributes->ProductID = static_cast<USHORT>(0x1000 + index);
    attributes->VersionNumber = 0x0100;
    return TRUE;
}

BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE handle, PHIDP_PREPARSED_DATA* data) {
    const int index = doubles::IndexOfHandle(handle);
    Log(Format("HidD_GetPreparsedData %d", index));
    if (At(index) == nullptr || Fails(Step::Preparsed, index)) return FALSE;
    doubles::tokens[index].index = index;
    *data = reinterpret_cast<PHIDP_PREPARSED_DATA>(&doubles::tokens[index]);
    ++TheWorld().preparsed;
    return TRUE;
}

NTSTATUS WINAPI HidP_GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
    const int index = reinterpret_cast<doubles::Token*>(data)->index;
    Log(Format("HidP_GetCaps %d", index));
    const doubles::Interface* device = At(index);
    if (device == nullptr || Fails(Step::Caps, index)) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    std::memset(caps, 0, sizeof *caps);
    caps->Usage = device->usage;
    caps->UsagePage = device->usagePage;
    caps->InputReportByteLength = device->inputLength;
    caps->OutputReportByteLength = device->outputLength;
    return HIDP_STATUS_SUCCESS;
}

BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA data) {
    // The count is lowered without a check, so freeing twice leaves it below zero rather than at
    // zero.
    Log(Format("HidD_FreePreparsedData %d", reinterpret_cast<doubles::Token*>(data)->index));
    --TheWorld().preparsed;
    return TRUE;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// SetupAPI and kernel32: called through their import pointers, which these replace.

namespace {

HDEVINFO WINAPI FakeSetupDiGetClassDevsA(const GUID* guid, PCSTR enumerator, HWND parent,
                                         DWORD flags) {
    // The GUID is compared by content, since the caller passes its own copy.
    Log(Format(
        "SetupDiGetClassDevsA guid=%s enumerator=%s parent=%s flags=%#lx",
        guid != nullptr && std::memcmp(guid, &doubles::kHidGuid, sizeof *guid) == 0 ? "hid"
                                                                                    : "other",
        enumerator == nullptr ? "null" : enumerator, parent == nullptr ? "null" : "set", flags));
    if (Fails(Step::ClassDevs, 0)) return INVALID_HANDLE_VALUE;
    ++TheWorld().sets;
    return doubles::kSet;
}

BOOL WINAPI FakeSetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* guid,
                                            DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
    const int i = static_cast<int>(index);
    Log(Format("SetupDiEnumDeviceInterfaces set=%s device=%s guid=%s index=%lu cbSize=%lu",
               set == doubles::kSet ? "ours" : "other", device == nullptr ? "null" : "set",
               guid != nullptr && std::memcmp(guid, &doubles::kHidGuid, sizeof *guid) == 0
                   ? "hid"
                   : "other",
               index, data->cbSize));
    // An injected failure looks just like the end of the list. With three interfaces, index 3 ends
    // the enumeration; failing at 1 ends it after the first.
    if (At(i) == nullptr || Fails(Step::Enumerate, i)) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // Stored plus one, so a zeroed record that was never enumerated becomes index -1 in the detail
    // query and is refused.
    data->Reserved = static_cast<ULONG_PTR>(index) + 1;
    return TRUE;
}

BOOL WINAPI FakeSetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                 DWORD size, PDWORD required,
                                                 PSP_DEVINFO_DATA device) {
    const int index = static_cast<int>(data->Reserved) - 1;
    const doubles::Interface* found = At(index);
    if (found == nullptr || set != doubles::kSet || device != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (detail == nullptr) {
        Log(Format("SizeQuery %d size=%lu required=%s", index, size,
                   required == nullptr ? "null" : "set"));
        if (Fails(Step::DetailSize, index)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (required != nullptr) *required = doubles::RequiredSize(*found);
        // The size query returns FALSE even when it works, as the real one does; this error code
        // is what sets it apart from the injected failure above, which leaves the size unwritten.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Log(Format("DetailQuery %d size=%lu cbSize=%lu required=%s", index, size, detail->cbSize,
               required == nullptr ? "null" : "set"));
    // Recorded ahead of the checks below, because the caller must free its block even when the
    // query fails.
    doubles::liveBlocks[index] = detail;
    ++TheWorld().blocks;
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // A block of exactly the required size passes.
    if (size < doubles::RequiredSize(*found) || Fails(Step::Detail, index)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, found->path.c_str(), found->path.size() + 1);
    return TRUE;
}

BOOL WINAPI FakeSetupDiDestroyDeviceInfoList(HDEVINFO set) {
    Log(set == doubles::kSet ? "SetupDiDestroyDeviceInfoList" : "SetupDiDestroyDeviceInfoList ?");
    if (set == doubles::kSet) --TheWorld().sets;
    return set == doubles::kSet;
}

HANDLE WINAPI FakeCreateFileA(LPCSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
    const std::string prefix = doubles::kPathPrefix;
    if (path == nullptr || std::strncmp(path, prefix.c_str(), prefix.size()) != 0) {
        // Looked up on each call: a guarded static could be entered again from inside.
        const auto real = doubles::Real<decltype(&CreateFileA)>("kernel32.dll", "CreateFileA");
        return real(path, access, share, security, disposition, flags, model);
    }
    int index = -1;
    for (std::size_t i = 0; i < TheWorld().interfaces.size(); ++i) {
        // The comparison is exact, case included, and without a break the last of several equal
        // paths wins.
        if (TheWorld().interfaces[i].path == path) index = static_cast<int>(i);
    }
    Log(Format("CreateFileA %d access=%#lx share=%#lx disposition=%lu flags=%#lx", index, access,
               share, disposition, flags));
    // The unknown path is tested first, so the index is valid further down. Access is compared as
    // a whole: refusing GENERIC_READ does not refuse GENERIC_READ | GENERIC_WRITE.
    if (index < 0 || Fails(Step::Open, index) ||
        (TheWorld().refusedAccess != 0 && access == TheWorld().refusedAccess)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (share == 0 && TheWorld().interfaces[static_cast<std::size_t>(index)].held) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    ++TheWorld().handles;
    // Opening one interface twice gives the same value twice; only the counter shows that two
    // closes are due.
    return reinterpret_cast<HANDLE>(doubles::kFirstHandle + 4 * index);
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
    const int index = doubles::IndexOfHandle(handle);
    // Real handles, such as those of threads or files, go to kernel32 and leave the log and the
    // count alone.
    if (index < 0) {
        const auto real = doubles::Real<decltype(&CloseHandle)>("kernel32.dll", "CloseHandle");
        return real(handle);
    }
    Log(Format("CloseHandle %d", index));
    --TheWorld().handles;
    return TRUE;
}

}  // namespace

// The import pointers by the names the linker looks for: plain on x64, decorated stdcall on x86.
#if defined(_WIN64)
#define IMPORT(name, bytes) "__imp_" #name
#else
// The byte count is the size of the stdcall arguments on x86: CreateFileA takes seven of 4 bytes,
// so 28, and CloseHandle becomes "__imp__CloseHandle@4". On x64 the count is dropped.
#define IMPORT(name, bytes) "__imp__" #name "@" #bytes
#endif

extern "C" {
// Calls to an imported function load their target from this symbol, so a variable of that name
// holding the fake's address redirects them.
decltype(&SetupDiGetClassDevsA) importSetupDiGetClassDevsA asm(IMPORT(SetupDiGetClassDevsA, 16)) =
    FakeSetupDiGetClassDevsA;
decltype(&SetupDiEnumDeviceInterfaces) importSetupDiEnumDeviceInterfaces asm(
    IMPORT(SetupDiEnumDeviceInterfaces, 20)) = FakeSetupDiEnumDeviceInterfaces;
decltype(&SetupDiGetDeviceInterfaceDetailA) importSetupDiGetDeviceInterfaceDetailA asm(
    IMPORT(SetupDiGetDeviceInterfaceDetailA, 24)) = FakeSetupDiGetDeviceInterfaceDetailA;
decltype(&SetupDiDestroyDeviceInfoList) importSetupDiDestroyDeviceInfoList asm(
    IMPORT(SetupDiDestroyDeviceInfoList, 4)) = FakeSetupDiDestroyDeviceInfoList;
decltype(&CreateFileA) importCreateFileA asm(IMPORT(CreateFileA, 28)) = FakeCreateFileA;
decltype(&CloseHandle) importCloseHandle asm(IMPORT(CloseHandle, 4)) = FakeCloseHandle;

// The host frees the detail block with free; a block the second query saw is counted back.
void free(void* block) {
    for (void*& live : doubles::liveBlocks) {
        // Unused slots are null too, so without the null test a free(nullptr) would match them and
        // lower the count for each. The loop goes on after a match because one block may have
        // served queries for several interfaces, each counted.
        if (block != nullptr && live == block) {
            live = nullptr;
            --TheWorld().blocks;
        }
    }
    // The block must come from the heap of msvcrt.dll, since that library's free releases it.
    const auto real = doubles::Real<void(__cdecl*)(void*)>("msvcrt.dll", "free");
    real(block);
}
}

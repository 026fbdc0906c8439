// Test doubles of the SetupAPI, hid.dll and kernel32 functions that the Win32 host's discovery
// calls. Linked before the import libraries, they take the place of the real ones in a test
// program: they serve a scripted list of HID interfaces, record every argument, count what is
// acquired and not yet released, and fail one chosen step on request. CreateFileA and
// CloseHandle pass every path and handle that is not theirs on to kernel32.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace doubles {

// The paths of the scripted interfaces start with this.
inline constexpr const char* kPathPrefix = "\\\\?\\hid#sim#";

struct Interface {
    std::string path;
    std::uint16_t vendor;
    std::uint16_t usage;
    std::uint16_t usagePage;
    std::uint16_t inputLength = 64;
    std::uint16_t outputLength = 64;
    // Another program has it open: an open that shares nothing fails with a sharing violation.
    bool held = false;
};

// The steps where a failure can be injected, in the order discovery takes them.
enum class Step {
    None,
    ClassDevs,   // SetupDiGetClassDevsA
    Enumerate,   // SetupDiEnumDeviceInterfaces
    DetailSize,  // the first detail query, for the size
    Detail,      // the second one, into the block
    Open,        // CreateFileA
    Attributes,  // HidD_GetAttributes
    Preparsed,   // HidD_GetPreparsedData
    Caps,        // HidP_GetCaps
};

struct World {
    std::vector<Interface> interfaces;
    Step failStep = Step::None;
    int failAt = 0;           // the interface at which failStep fails
    DWORD refusedAccess = 0;  // an open asking for this access (GENERIC_READ, ...) fails

    std::vector<std::string> log;  // one line per call, with its arguments
    int sets = 0;                  // made and not yet destroyed
    int handles = 0;               // opened and not yet closed
    int preparsed = 0;             // obtained and not yet freed
    int blocks = 0;                // detail blocks handed to the second query and not yet freed
};

World& TheWorld();
// True for a handle that CreateFileA of these doubles gave out.
bool IsScripted(HANDLE handle);
void Reset();
bool Logged(const std::string& line);
int CountLogged(const std::string& prefix);

}  // namespace doubles

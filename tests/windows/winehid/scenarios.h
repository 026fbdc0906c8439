// The scenarios of the Wine HID group (scenario_list.h) and the virtual devices each one starts
// with. Shared by the Linux drivers, which make the devices, and the Windows harness, which
// exercises them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace winehid {

inline constexpr std::uint16_t kVendor = DALVEX_VENDOR_ID;
inline constexpr std::uint16_t kForeignVendor = kVendor ^ 0x0F0F;
inline constexpr std::uint16_t kScannerA = 0x4A00;
inline constexpr std::uint16_t kScannerB = 0x4B00;
inline constexpr std::uint16_t kScale = 0x6E00;

// Data bytes of every input and output report; the report id 0 goes in front of them.
inline constexpr std::uint8_t kReportData = 63;
inline constexpr int kReportLength = kReportData + 1;

struct Device {
    int number;  // /dev/hidraw{number}
    std::uint16_t vendor;
    std::uint16_t usage;        // on the vendor page 0xFF45
    std::uint16_t secondUsage;  // a second top-level collection (numbered reports), or 0
};

struct Scenario {
    const char* name;
    Device devices[3];
    int deviceCount;
};

template <std::size_t count>
constexpr Scenario MakeScenario(const char* name, const Device (&devices)[count]) {
    static_assert(count >= 1 && count <= 3, "a scenario starts with one to three devices");
    Scenario scenario{name, {}, static_cast<int>(count)};
    for (std::size_t i = 0; i < count; ++i) scenario.devices[i] = devices[i];
    return scenario;
}

inline constexpr Scenario kScenarios[] = {
#define WINEHID_SCENARIO(name, function, runs, ...) MakeScenario(#name, {__VA_ARGS__}),
#include "scenario_list.h"
#undef WINEHID_SCENARIO
};

inline const Scenario* FindScenario(const char* name) {
    for (const Scenario& scenario : kScenarios) {
        if (std::strcmp(scenario.name, name) == 0) return &scenario;
    }
    return nullptr;
}

}  // namespace winehid

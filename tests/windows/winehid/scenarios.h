// The scenarios of the Wine HID group and the virtual devices each one starts with. Shared by the
// Linux driver, which makes the devices, and the Windows harness, which exercises them.
#pragma once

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

inline constexpr Scenario kScenarios[] = {
    {"discovery_scanner_b", {{0, kVendor, kScannerB, 0}}, 1},
    {"discovery_prefers_a", {{0, kVendor, kScannerB, 0}, {1, kVendor, kScannerA, 0}}, 2},
    {"discovery_scale", {{0, kVendor, kScale, 0}}, 1},
    {"discovery_foreign_vendor", {{0, kForeignVendor, kScannerA, 0}}, 1},
    {"discovery_two_collections", {{0, kVendor, kScale, kScannerA}}, 1},
    {"raw_read", {{0, kVendor, kScannerA, 0}}, 1},
    {"packet_read", {{0, kVendor, kScannerA, 0}}, 1},
    {"write", {{0, kVendor, kScannerA, 0}}, 1},
    {"silence", {{0, kVendor, kScannerA, 0}}, 1},
    {"unplug_during_read", {{0, kVendor, kScannerA, 0}}, 1},
    {"unplug_during_write", {{0, kVendor, kScannerA, 0}}, 1},
    {"replug_and_reopen", {{0, kVendor, kScannerA, 0}}, 1},
    {"close_during_read", {{0, kVendor, kScannerA, 0}}, 1},
    {"close_during_write", {{0, kVendor, kScannerA, 0}}, 1},
    {"two_closes", {{0, kVendor, kScannerA, 0}}, 1},
    {"cancel_shadow", {{0, kVendor, kScannerA, 0}}, 1},
    {"lister_scanner_scale_foreign",
     {{0, kVendor, kScannerA, 0}, {1, kVendor, kScale, 0}, {2, kForeignVendor, kScannerA, 0}},
     3},
    {"lister_foreign_only", {{0, kForeignVendor, kScannerA, 0}}, 1},
    // Not a test: read, write and round-trip figures against bare ReadFile/WriteFile loops, on
    // real devices in the test guest only (tests/guest/wine).
    {"figures", {{0, kVendor, kScannerA, 0}}, 1},
};

inline const Scenario* FindScenario(const char* name) {
    for (const Scenario& scenario : kScenarios) {
        if (std::strcmp(scenario.name, name) == 0) return &scenario;
    }
    return nullptr;
}

}  // namespace winehid

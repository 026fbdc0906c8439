// Which interfaces Dalvex serves: the maker's vendor and the collections of its scanner and scale.
#pragma once

#include <cstdint>

namespace dalvex {

inline constexpr std::int32_t kVendor = DALVEX_VENDOR_ID;
inline constexpr std::int32_t kUsagePage = 0xFF45;
inline constexpr std::int32_t kScannerUsages[] = {0x4A00, 0x4B00};  // in order of preference
inline constexpr std::int32_t kScaleUsage = 0x6E00;
static_assert(kVendor >= 0 && kVendor <= 0xFFFF, "DALVEX_VENDOR_ID must be a USB vendor id");

}  // namespace dalvex

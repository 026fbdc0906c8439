#include "interface_match.h"

#include <cstring>

#include "hid_link.h"

namespace dalvex {
namespace {

// The device gives each number as 16 bits unsigned; a key outside 0..65535 never matches.
bool Equal(std::uint16_t value, std::int32_t key) {
    return std::int32_t{value} == key;
}

}  // namespace

bool PathFits(const char* path) {
    return path != nullptr && strnlen(path, kPathCapacity) < kPathCapacity;
}

Mismatch MatchAttributes(const SearchKey& key, const host::Attributes& attributes) {
    return Equal(attributes.vendorId, key.vendor) ? Mismatch::None : Mismatch::Vendor;
}

Mismatch MatchCaps(const SearchKey& key, const host::Capabilities& caps) {
    if (!Equal(caps.usage, key.usage)) return Mismatch::Usage;
    if (!Equal(caps.usagePage, key.usagePage)) return Mismatch::UsagePage;
    // A device whose reports do not fit the link's 256-byte buffers is never taken.
    if (caps.inputReportByteLength > kReportCapacity ||
        caps.outputReportByteLength > kReportCapacity) {
        return Mismatch::ReportTooLong;
    }
    return Mismatch::None;
}

}  // namespace dalvex

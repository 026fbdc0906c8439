// The rule by which discovery takes an interface, in the order it checks. The device lister
// applies the same rule, so it explains exactly what Locate and Probe decide.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace dalvex {

struct SearchKey {
    std::int32_t vendor;
    std::int32_t usagePage;
    std::int32_t usage;
};

// Why an interface is passed over, in the order of the checks; None when it matches.
enum class Mismatch : std::uint8_t { Vendor, Usage, UsagePage, ReportTooLong, None };

// A path the link can record (at most 1024 characters). Checked before the interface is opened.
bool PathFits(const char* path);

// Checked once the attributes are read: an interface of another vendor is not asked for its
// capabilities.
Mismatch MatchAttributes(const SearchKey& key, const host::Attributes& attributes);

// Checked once the capabilities are read: usage, then usage page, then report lengths that fit
// the link's buffers.
Mismatch MatchCaps(const SearchKey& key, const host::Capabilities& caps);

}  // namespace dalvex

// What a HID report descriptor tells about its top-level collections, computed the way Windows
// presents them: one interface per top-level collection, each with its usage and the byte
// lengths of its largest input, output and feature report, the report id byte included.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace dalvex::host {

// Top-level collections beyond this many are not presented; their reports are ignored.
inline constexpr std::size_t kMaxCollections = 16;
// Nesting limits: a descriptor that goes deeper is refused.
inline constexpr std::size_t kMaxCollectionDepth = 32;
inline constexpr std::size_t kMaxGlobalStack = 8;

struct CollectionInfo {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    // 0 when the collection has no report of that kind; saturates at 65535.
    std::uint16_t inputReportByteLength = 0;
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
    // Report ids of the collection's input reports (id 0 when the device numbers none).
    std::bitset<256> inputReportIds;
    // An output report of the collection carries a report id byte in front of its data.
    bool numberedOutput = false;
};

struct DescriptorInfo {
    std::size_t collectionCount = 0;
    CollectionInfo collections[kMaxCollections];
    // The input reports carry a report id byte in front of their data.
    bool numberedInput = false;
};

// Parses `size` bytes of a report descriptor. Any byte string is safe. Answers false, with `info`
// unspecified, for a descriptor that cannot be trusted: a truncated item, a report id of 0, an
// End Collection or Pop without its opening item, a nesting deeper than the limits, a main
// report item outside every collection, or no top-level collection at all. Collections still
// open at the end are taken as closed.
bool ParseReportDescriptor(const std::uint8_t* data, std::size_t size, DescriptorInfo& info);

}  // namespace dalvex::host

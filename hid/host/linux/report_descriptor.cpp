/*
 * Walks a HID report descriptor once, front to back, and condenses it into one record per
 * top-level collection. ReadItem decodes an item and moves the position on; main items then go to
 * OnMain and global items to OnGlobal, all sharing one Parser. Global values persist from item to
 * item, while the remembered usage lasts only until the next main item. Bits are summed per report
 * kind and id while a top-level collection is open, and FinishCollection turns the sums into byte
 * lengths and clears them for the next one.
 */
#include "host/linux/report_descriptor.h"

#include <algorithm>
#include <iterator>

namespace dalvex::host {
namespace {

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : std::uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kCollection = 0xA,
    kFeature = 0xB,
    kEndCollection = 0xC
};
// Tag numbers overlap between item types: 0x8 is Input as a main item but Report ID as a global
// one, so the type must be checked before the tag.
enum GlobalTag : std::uint8_t {
    kUsagePage = 0x0,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB
};
inline constexpr std::uint8_t kUsageTag = 0x0;
inline constexpr std::uint8_t kLongItemPrefix = 0xFE;

enum ReportKind : std::size_t { kInputKind, kOutputKind, kFeatureKind, kKindCount };
// One past the last valid index of `collections`, so it must be tested for before indexing with
// `current`.
inline constexpr std::size_t kIgnoredCollection = kMaxCollections;
// A report longer than 65534 data bytes cannot be described by a 16-bit byte length anyway.
inline constexpr std::uint64_t kMaxReportBits = std::uint64_t{8} * 65535;

// Push and Pop save and restore this as a whole, the report id included; closing a collection
// leaves it untouched.
struct GlobalState {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

struct Item {
    std::uint8_t type = 0;
    std::uint8_t tag = 0;
    std::uint8_t size = 0;  // data bytes: 0, 1, 2 or 4
    std::uint32_t value = 0;
};

struct Parser {
    GlobalState global;
    GlobalState stack[kMaxGlobalStack];
    std::size_t stackDepth = 0;
    bool haveUsage = false;
    Item usage;  // the first Usage of the local state, resolved at the main item
    // Open collections, nested ones included; 0 means outside any top-level collection.
    std::size_t depth = 0;
    std::size_t current = kIgnoredCollection;
    // The reports of the current top-level collection, by kind and report id.
    bool seenReport[kKindCount][256] = {};
    // Sums in bits, not bytes, because fields of one report may be spread over several main items
    // and need not end on a byte boundary.
    std::uint64_t bits[kKindCount][256] = {};
};

// Reads the item at `pos`; false when it runs past the end. Long items come back with type 3,
// which no rule looks at.
bool ReadItem(const std::uint8_t* data, std::size_t size, std::size_t& pos, Item& item) {
    // Needs `pos` < `size`, which the parse loop guarantees.
    const std::uint8_t prefix = data[pos];
    if (prefix == kLongItemPrefix) {
        // Comparing what is left, rather than adding to `pos`, keeps the arithmetic from wrapping;
        // the first test also ensures that the length byte at `pos + 1` exists.
        if (size - pos < 3 || size - pos - 3 < data[pos + 1]) return false;
        item = Item{3, 0, 0, 0};
        pos += 3u + data[pos + 1];
        return true;
    }
    constexpr std::uint8_t kSizes[4] = {0, 1, 2, 4};
    // Prefix 0x95 gives size code 1 (one data byte), type 1 (global) and tag 9, a Report Count.
    item.size = kSizes[prefix & 0x3];
    item.type = static_cast<std::uint8_t>((prefix >> 2) & 0x3);
    item.tag = static_cast<std::uint8_t>(prefix >> 4);
    if (size - pos - 1 < item.size) return false;
    item.value = 0;
    for (std::size_t i = 0; i < item.size; ++i) {
        // Little-endian and never sign-extended: bytes 0x34 0x12 give 0x1234.
        item.value |= static_cast<std::uint32_t>(data[pos + 1 + i]) << (8 * i);
    }
    pos += 1u + item.size;
    return true;
}

bool OnGlobal(Parser& p, const Item& item) {
    switch (item.tag) {
        case kUsagePage:
            p.global.usagePage = item.value;
            return true;
        case kReportSize:
            p.global.reportSize = item.value;
            return true;
        case kReportCount:
            p.global.reportCount = item.value;
            return true;
        case kReportId:
            // Id 0 stands for "no report id" throughout, so a descriptor may not declare it.
            if (item.value == 0 || item.value > 255) return false;
            p.global.reportId = static_cast<std::uint8_t>(item.value);
            return true;
        case kPush:
            if (p.stackDepth == kMaxGlobalStack) return false;
            p.stack[p.stackDepth++] = p.global;
            return true;
        case kPop:
            if (p.stackDepth == 0) return false;
            p.global = p.stack[--p.stackDepth];
            return true;
        default:
            return true;
    }
}

bool AddReportBits(Parser& p, DescriptorInfo& info, ReportKind kind) {
    if (p.depth == 0) return false;
    // The main item is accepted but leaves no trace, so an ignored collection cannot change the
    // records of those presented.
    if (p.current == kIgnoredCollection) return true;
    const std::uint8_t id = p.global.reportId;
    const std::uint64_t size = p.global.reportSize;
    const std::uint64_t count = p.global.reportCount;
    // Dividing first detects an oversized product: with size 8 the limit is 65535 fields, and a
    // larger count saturates. The running sum is capped as well, so repeated items cannot overflow
    // it.
    const std::uint64_t added =
        (size != 0 && count > kMaxReportBits / size) ? kMaxReportBits : size * count;
    p.bits[kind][id] = std::min(p.bits[kind][id] + added, kMaxReportBits);
    p.seenReport[kind][id] = true;
    if (kind == kInputKind) {
        // Id 0 is recorded too: ReadReport tests byte 0 of its buffer against this set, and that
        // byte is 0 for an unnumbered device.
        info.collections[p.current].inputReportIds.set(id);
        if (id != 0) info.numberedInput = true;
    }
    if (kind == kOutputKind && id != 0) info.collections[p.current].numberedOutput = true;
    return true;
}

std::uint16_t ByteLength(const Parser& p, ReportKind kind) {
    std::uint64_t longest = 0;
    bool any = false;
    for (std::size_t id = 0; id < 256; ++id) {
        // A report declared with zero bits still counts as seen and yields length 1, whereas a
        // kind with no report yields 0.
        if (!p.seenReport[kind][id]) continue;
        any = true;
        longest = std::max(longest, p.bits[kind][id]);
    }
    if (!any) return 0;
    // Rounds up to whole bytes and adds the id byte: 20 bits give 27 / 8 = 3, plus 1, so 4. The
    // cap matters at the saturated sum, where 65535 + 1 would wrap to 0 in 16 bits.
    return static_cast<std::uint16_t>(std::min<std::uint64_t>((longest + 7) / 8 + 1, 65535));
}

// Closes the current top-level collection: its lengths are those of its own reports.
void FinishCollection(Parser& p, DescriptorInfo& info) {
    if (p.current != kIgnoredCollection) {
        CollectionInfo& collection = info.collections[p.current];
        collection.inputReportByteLength = ByteLength(p, kInputKind);
        collection.outputReportByteLength = ByteLength(p, kOutputKind);
        collection.featureReportByteLength = ByteLength(p, kFeatureKind);
    }
    p.current = kIgnoredCollection;
    // Without this reset, a report id used again in the next top-level collection would inherit
    // these bits.
    for (auto& kind : p.seenReport) std::fill(std::begin(kind), std::end(kind), false);
    for (auto& kind : p.bits) std::fill(std::begin(kind), std::end(kind), 0);
}

bool OnMain(Parser& p, DescriptorInfo& info, const Item& item) {
    switch (item.tag) {
        case kInput:
            return AddReportBits(p, info, kInputKind);
        case kOutput:
            return AddReportBits(p, info, kOutputKind);
        case kFeature:
            return AddReportBits(p, info, kFeatureKind);
        case kEndCollection:
            if (p.depth == 0) return false;
            if (--p.depth == 0) FinishCollection(p, info);
            return true;
        case kCollection:
            break;
        default:
            return true;
    }
    if (p.depth == kMaxCollectionDepth) return false;
    // Only a collection opened at depth 0 gets a record; nested ones just deepen the count, and
    // their reports add to the enclosing top-level collection.
    if (p.depth++ != 0) return true;
    // The depth was already raised, so the End Collection of an ignored collection still balances.
    if (info.collectionCount == kMaxCollections) {
        p.current = kIgnoredCollection;
        return true;
    }
    p.current = info.collectionCount++;
    CollectionInfo& collection = info.collections[p.current];
    // A four-byte usage carries its own page in the upper half: 0x000C0001 is page 0x0C, usage 1.
    // A shorter one takes the usage page in force here, even if that was set after the Usage item.
    const bool extended = p.usage.size == 4;
    collection.usagePage =
        static_cast<std::uint16_t>(extended ? p.usage.value >> 16 : p.global.usagePage);
    collection.usage = p.haveUsage ? static_cast<std::uint16_t>(p.usage.value) : 0;
    return true;
}

}  // namespace

bool ParseReportDescriptor(const std::uint8_t* data, std::size_t size, DescriptorInfo& info) {
    info = DescriptorInfo{};
    if (data == nullptr) return false;
    Parser p;
    std::size_t pos = 0;
    while (pos < size) {
        Item item;
        if (!ReadItem(data, size, pos, item)) return false;
        bool ok = true;
        if (item.type == kMain) {
            ok = OnMain(p, info, item);
            // Clears the usage after main items of any kind, so one meant for an Input cannot name
            // a later collection.
            p.haveUsage = false;
            p.usage = Item{};
        } else if (item.type == kGlobal) {
            ok = OnGlobal(p, item);
        } else if (item.type == kLocal && item.tag == kUsageTag && !p.haveUsage) {
            p.haveUsage = true;
            p.usage = item;
        }
        if (!ok) return false;
    }
    if (p.depth != 0) FinishCollection(p, info);
    return info.collectionCount != 0;
}

}  // namespace dalvex::host

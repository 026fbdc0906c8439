#include <cstring>

#include "discovery_handles.h"
#include "hid_link.h"
#include "interface_match.h"

namespace dalvex {
namespace {

// Walks the present interfaces in enumeration order and hands the first that matches `key` to
// `record` while its query handle and detail are still held. Every handle, detail and the set
// are released before it returns; a failure at one interface only passes that one over.
template <typename Record>
bool FindFirst(const SearchKey& key, host::Share share, Record&& record) {
    const SetPtr set(host::BeginEnumeration(key.vendor));
    if (!set) return false;

    for (std::uint32_t index = 0; host::EnumerateInterface(set.get(), index); ++index) {
        const DetailPtr detail(host::GetInterfaceDetail(set.get()));
        if (!detail) continue;
        const char* path = host::DetailPath(detail.get());
        if (!PathFits(path)) continue;

        const QueryHandle query(host::OpenForQuery(detail.get(), share));
        if (query.get() == host::kNoChannel) continue;

        host::Attributes attributes;
        if (!host::GetAttributes(query.get(), attributes)) continue;
        if (MatchAttributes(key, attributes) != Mismatch::None) continue;

        host::Capabilities caps;
        if (!HidLink::QueryCaps(query.get(), caps)) continue;
        if (MatchCaps(key, caps) != Mismatch::None) continue;

        record(path, attributes, caps);
        return true;
    }
    return false;
}

}  // namespace

bool HidLink::QueryCaps(host::Channel query, host::Capabilities& caps) {
    host::PreparsedData* data = host::GetPreparsedData(query);
    if (data == nullptr) return false;
    const bool filled = host::GetCaps(data, caps);
    host::FreePreparsedData(data);
    return filled;
}

bool HidLink::Locate(std::int32_t vendor, std::int32_t page, std::int32_t use) {
    located_ = false;
    vendorId_ = vendor;
    FindFirst({vendor, page, use}, host::Share::None,
              [this](const char* path, const host::Attributes& attributes,
                     const host::Capabilities& found) {
                  usagePage_ = found.usagePage;
                  productId_ = attributes.productId;
                  caps_ = found;
                  usage_ = found.usage;
                  located_ = true;
                  std::memset(devicePath_, 0, sizeof devicePath_);
                  std::memcpy(devicePath_, path, std::strlen(path) + 1);
              });
    return located_;
}

bool HidLink::Probe(std::int32_t vendor, std::int32_t page, std::int32_t use) {
    return FindFirst({vendor, page, use}, host::Share::ReadWrite,
                     [](const char*, const host::Attributes&, const host::Capabilities&) {});
}

}  // namespace dalvex

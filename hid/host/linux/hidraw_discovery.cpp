// The Linux host's discovery: hidraw nodes found through sysfs, one interface per top-level
// collection of each node's report descriptor. Everything is allocated when an enumeration
// begins or a detail or query is made.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/linux/hidraw_device.h"
#include "host/linux/report_descriptor.h"
#include "host/linux/sysfs.h"

namespace dalvex::host {

// Each node's descriptor is read once per search: the details, and through them the queries of
// the search, take it from here.
struct DeviceSet {
    std::vector<DescriptorInfo> descriptors;  // of each node listed, in increasing node order
    std::vector<InterfaceName> interfaces;
    std::vector<std::size_t> owners;  // the index into `descriptors` of each interface's node
    std::size_t current = 0;
};

struct InterfaceDetail {
    std::string path;
    unsigned node = 0;
    CollectionInfo collection;
    bool numberedInput = false;
};

struct PreparsedData {
    CollectionInfo collection;
};

using hidraw::AsDevice;
using hidraw::Device;

// The functions that allocate catch what allocation throws: nothing may reach the VM.
DeviceSet* BeginEnumeration() try {
    auto set = std::make_unique<DeviceSet>();
    const std::vector<unsigned> nodes = ListHidrawNodes();
    set->descriptors.reserve(nodes.size());
    for (unsigned node : nodes) {
        DescriptorInfo info;
        if (!ReadDescriptor(node, info)) continue;
        set->descriptors.push_back(info);
        for (std::size_t c = 0; c < info.collectionCount; ++c) {
            set->interfaces.push_back({node, c});
            set->owners.push_back(set->descriptors.size() - 1);
        }
    }
    return set.release();
} catch (...) {
    return nullptr;
}

bool EnumerateInterface(DeviceSet* set, std::uint32_t index) {
    if (set == nullptr || index >= set->interfaces.size()) return false;
    set->current = index;
    return true;
}

InterfaceDetail* GetInterfaceDetail(DeviceSet* set) try {
    if (set == nullptr || set->current >= set->interfaces.size()) return nullptr;
    const InterfaceName& name = set->interfaces[set->current];
    const DescriptorInfo& info = set->descriptors[set->owners[set->current]];
    return new InterfaceDetail{
        FormatInterfacePath(name.node, name.collection, info.collectionCount), name.node,
        info.collections[name.collection], info.numberedInput};
} catch (...) {
    return nullptr;
}

const char* DetailPath(const InterfaceDetail* detail) {
    return detail->path.c_str();
}

void FreeInterfaceDetail(InterfaceDetail* detail) {
    delete detail;
}

void EndEnumeration(DeviceSet* set) {
    delete set;
}

// Linux has no share modes: an exclusive query open cannot be refused, so `share` is unused. The
// query touches no node: what it answers is what the enumeration read.
Channel OpenForQuery(const InterfaceDetail* detail, Share /*share*/) {
    if (detail == nullptr) return kNoChannel;
    Device* device = new (std::nothrow) Device;
    if (device == nullptr) return kNoChannel;
    device->node = detail->node;
    device->collection = detail->collection;
    device->numberedInput = detail->numberedInput;
    return reinterpret_cast<Channel>(device);
}

bool GetAttributes(Channel query, Attributes& attributes) {
    if (query == kNoChannel) return false;
    attributes = Attributes{};
    return ReadHidIdentity(AsDevice(query)->node, attributes.vendorId, attributes.productId);
}

PreparsedData* GetPreparsedData(Channel query) {
    if (query == kNoChannel) return nullptr;
    return new (std::nothrow) PreparsedData{AsDevice(query)->collection};
}

bool GetCaps(PreparsedData* data, Capabilities& caps) {
    if (data == nullptr) return false;
    caps = Capabilities{};
    caps.usage = data->collection.usage;
    caps.usagePage = data->collection.usagePage;
    caps.inputReportByteLength = data->collection.inputReportByteLength;
    caps.outputReportByteLength = data->collection.outputReportByteLength;
    caps.featureReportByteLength = data->collection.featureReportByteLength;
    caps.numberLinkCollectionNodes = 1;
    return true;
}

void FreePreparsedData(PreparsedData* data) {
    delete data;
}

}  // namespace dalvex::host

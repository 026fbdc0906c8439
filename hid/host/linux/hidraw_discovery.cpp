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

using hidraw::AsDevice;
using hidraw::Device;

// Each node's identity and descriptor are read once per search: the details, and through them the
// queries of the search, take them from here.
struct Node {
    DescriptorInfo descriptor;
    bool identified = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

struct DeviceSet {
    std::vector<Node> nodes;  // each node listed, in increasing node order
    std::vector<InterfaceName> interfaces;
    std::vector<std::size_t> owners;  // the index into `nodes` of each interface's node
    std::size_t current = 0;
};

struct InterfaceDetail {
    std::string path;
    Device device;  // what a query of the interface answers
};

struct PreparsedData {
    CollectionInfo collection;
};

// The functions that allocate catch what allocation throws: nothing may reach the VM.
// The uevent names a node's vendor before its descriptor is read: a search for one vendor parses
// the descriptors of that vendor's nodes only. The device lister asks for every vendor.
DeviceSet* BeginEnumeration(std::int32_t vendor) try {
    auto set = std::make_unique<DeviceSet>();
    const std::vector<unsigned> numbers = ListHidrawNodes();
    set->nodes.reserve(numbers.size());
    for (unsigned number : numbers) {
        Node node;
        node.identified = ReadHidIdentity(number, node.vendorId, node.productId);
        if (vendor != kAnyVendor && !(node.identified && node.vendorId == vendor)) continue;
        if (!ReadDescriptor(number, node.descriptor)) continue;
        set->nodes.push_back(node);
        for (std::size_t c = 0; c < node.descriptor.collectionCount; ++c) {
            set->interfaces.push_back({number, c});
            set->owners.push_back(set->nodes.size() - 1);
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
    const Node& node = set->nodes[set->owners[set->current]];
    const DescriptorInfo& info = node.descriptor;
    Device device;
    device.node = name.node;
    device.collection = info.collections[name.collection];
    device.numberedInput = info.numberedInput;
    device.identified = node.identified;
    device.vendorId = node.vendorId;
    device.productId = node.productId;
    return new InterfaceDetail{
        FormatInterfacePath(name.node, name.collection, info.collectionCount), device};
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
    Device* device = new (std::nothrow) Device(detail->device);
    return device == nullptr ? kNoChannel : reinterpret_cast<Channel>(device);
}

bool GetAttributes(Channel query, Attributes& attributes) {
    if (query == kNoChannel || !AsDevice(query)->identified) return false;
    attributes = Attributes{};
    attributes.vendorId = AsDevice(query)->vendorId;
    attributes.productId = AsDevice(query)->productId;
    return true;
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
    return true;
}

void FreePreparsedData(PreparsedData* data) {
    delete data;
}

}  // namespace dalvex::host

// Owners of what a search over the present interfaces acquires, so that every path of discovery
// and of the device lister gives back the set, each detail and each query handle.
#pragma once

#include <memory>

#include "host/host.h"

namespace dalvex {

struct SetCloser {
    void operator()(host::DeviceSet* set) const { host::EndEnumeration(set); }
};
struct DetailFreer {
    void operator()(host::InterfaceDetail* detail) const { host::FreeInterfaceDetail(detail); }
};
using SetPtr = std::unique_ptr<host::DeviceSet, SetCloser>;
using DetailPtr = std::unique_ptr<host::InterfaceDetail, DetailFreer>;

class QueryHandle {
public:
    explicit QueryHandle(host::Channel channel) : channel_(channel) {}
    ~QueryHandle() {
        if (channel_ != host::kNoChannel) host::CloseChannel(channel_);
    }
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;
    host::Channel get() const { return channel_; }

private:
    host::Channel channel_;
};

}  // namespace dalvex

// The channels and events a host test opens, closed when the test is done with them.
#pragma once

#include <vector>

#include "host/host.h"

namespace dalvex::testing {

class HostHandles {
public:
    HostHandles() = default;
    HostHandles(const HostHandles&) = delete;
    HostHandles& operator=(const HostHandles&) = delete;
    ~HostHandles() { CloseAll(); }

    // The path as the host takes it, null included.
    host::Channel Open(const char* path, host::Access access) {
        const host::Channel c = host::OpenChannel(path, access);
        if (c != host::kNoChannel) channels_.push_back(c);
        return c;
    }

    host::Wake NewWake() {
        const host::Wake wake = host::CreateWake();
        if (wake != nullptr) wakes_.push_back(wake);
        return wake;
    }

    void CloseAll() {
        for (host::Channel c : channels_) host::CloseChannel(c);
        for (host::Wake w : wakes_) host::CloseWake(w);
        channels_.clear();
        wakes_.clear();
    }

private:
    std::vector<host::Channel> channels_;
    std::vector<host::Wake> wakes_;
};

}  // namespace dalvex::testing

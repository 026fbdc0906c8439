// The Linux host's channels: one poll and one read or write per report on hidraw nodes, and an
// eventfd as the wake.
//
// A channel is a heap record of the open node and a wake a heap record of its eventfd, both
// allocated when they are opened, nothing per report.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "host/host.h"
#include "host/linux/hidraw_device.h"
#include "host/linux/report_descriptor.h"
#include "host/linux/sysfs.h"

namespace dalvex::host {

struct WakeObject {
    int fd = -1;  // an eventfd polled beside the device; never drained, so it stays set
};

namespace {

using hidraw::AsDevice;
using hidraw::Device;

// The device and collection a path names, or null when the path names no present interface.
Device* OpenDevice(const char* path) {
    InterfaceName name;
    DescriptorInfo info;
    if (!ParseInterfacePath(path, name) || !ReadDescriptor(name.node, info) ||
        name.collection >= info.collectionCount ||
        FormatInterfacePath(name.node, name.collection, info.collectionCount) != path) {
        return nullptr;
    }
    Device* device = new (std::nothrow) Device;
    if (device == nullptr) return nullptr;
    device->node = name.node;
    device->collection = info.collections[name.collection];
    device->numberedInput = info.numberedInput;
    return device;
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

enum class Ready : std::uint8_t { Yes, TimedOut, Failed, Woken };

// Waits for the device to become ready, or for the wake.
Ready PollFor(int deviceFd, short events, const WakeObject& wake, Clock::time_point deadline) {
    for (;;) {
        pollfd entries[] = {{deviceFd, events, 0}, {wake.fd, POLLIN, 0}};
        const int n = ::poll(entries, 2, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Ready::Failed;
        if (n == 0) return Ready::TimedOut;
        if (entries[1].revents != 0) return Ready::Woken;
        // Data still queued before a hang-up is delivered first.
        return (entries[0].revents & events) != 0 ? Ready::Yes : Ready::Failed;
    }
}

Outcome OutcomeOf(Ready ready) {
    switch (ready) {
        case Ready::TimedOut:
            return Outcome::TimedOut;
        case Ready::Woken:
            return Outcome::Woken;
        case Ready::Yes:
        case Ready::Failed:
            break;
    }
    return Outcome::Failed;
}

bool IsSet(const WakeObject& wake) {
    pollfd entry = {wake.fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

// Whether an operation may begin: a channel of this kind, a wake, and a wake not yet set.
Outcome Admit(Channel channel, Wake wake) {
    if (wake == nullptr || channel == kNoChannel || AsDevice(channel)->fd < 0) {
        return Outcome::Failed;
    }
    return IsSet(*wake) ? Outcome::Woken : Outcome::Completed;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Channels

Channel OpenChannel(const char* path, Access access) try {
    std::unique_ptr<Device> device(OpenDevice(path));
    if (device == nullptr) return kNoChannel;
    const std::string node = "/dev/hidraw" + std::to_string(device->node);
    // O_NOCTTY: whatever the node turns out to be, it never becomes our controlling terminal.
    const int mode = access == Access::Read ? O_RDONLY : O_WRONLY;
    device->fd = ::open(node.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (device->fd < 0) return kNoChannel;
    return reinterpret_cast<Channel>(device.release());
} catch (...) {
    return kNoChannel;
}

void CloseChannel(Channel channel) {
    Device* device = AsDevice(channel);
    if (device->fd >= 0) ::close(device->fd);
    delete device;
}

Wake CreateWake() {
    auto* wake = new (std::nothrow) WakeObject;
    if (wake == nullptr) return nullptr;
    wake->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake->fd < 0) {
        delete wake;
        return nullptr;
    }
    return wake;
}

void CloseWake(Wake wake) {
    ::close(wake->fd);
    delete wake;
}

void SetWake(Wake wake) {
    if (wake != nullptr) ::eventfd_write(wake->fd, 1);
}

Outcome WaitForWake(Wake wake, std::uint32_t milliseconds) {
    if (wake == nullptr) return Outcome::Failed;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pollfd entry = {wake->fd, POLLIN, 0};
        const int n = ::poll(&entry, 1, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Outcome::Failed;
        return n == 0 ? Outcome::TimedOut : Outcome::Woken;
    }
}

// Reports of an unnumbered device get id 0 in front, so the core sees the Windows layout; reports
// of another collection of the same device are passed over. A report is taken from the node only
// by the read that returns it, so nothing is pending once this returns.
Outcome ReadReport(Channel channel, std::uint8_t* buffer, std::uint32_t length,
                   std::uint32_t milliseconds, Wake wake) {
    const Outcome admitted = Admit(channel, wake);
    if (admitted != Outcome::Completed) return admitted;
    const Device& device = *AsDevice(channel);
    if (!device.numberedInput && length < 2) return Outcome::Failed;
    std::uint8_t* target = device.numberedInput ? buffer : buffer + 1;
    const std::size_t capacity = device.numberedInput ? length : length - 1u;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const Ready ready = PollFor(device.fd, POLLIN, *wake, deadline);
        if (ready != Ready::Yes) return OutcomeOf(ready);
        std::memset(buffer, 0, length);
        const ssize_t n = ::read(device.fd, target, capacity);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return Outcome::Failed;  // 0: the node hung up
        if (device.collection.inputReportIds.test(buffer[0])) return Outcome::Completed;
    }
}

// hidraw's write() returns once the device took the report, whatever O_NONBLOCK says, and older
// kernels never report POLLOUT on it: write first, and wait only when the node answers EAGAIN.
Outcome WriteReport(Channel channel, const std::uint8_t* buffer, std::uint32_t length,
                    std::uint32_t milliseconds, Wake wake) {
    const Outcome admitted = Admit(channel, wake);
    if (admitted != Outcome::Completed) return admitted;
    const Device& device = *AsDevice(channel);
    // The kernel strips the report id 0 the core sends, so a numbered output report would reach
    // the device malformed: such a write is refused, as Windows refuses it.
    if (length == 0 || device.collection.numberedOutput) return Outcome::Failed;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::uint32_t written = 0;
    for (;;) {
        const ssize_t n = ::write(device.fd, buffer + written, length - written);
        if (n > 0) {
            // hidraw takes a report whole; a byte-stream node may take a part, and the rest
            // follows when it has room, so the report never reaches it torn.
            written += static_cast<std::uint32_t>(n);
            if (written == length) return Outcome::Completed;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return Outcome::Failed;
        const Ready ready = PollFor(device.fd, POLLOUT, *wake, deadline);
        if (ready != Ready::Yes) return OutcomeOf(ready);
    }
}

// Linux has no slower stack to wait for.
std::uint32_t ReadWaitMs() {
    return 500;
}

}  // namespace dalvex::host

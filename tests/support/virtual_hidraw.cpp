#include "virtual_hidraw.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dalvex::testing {
namespace {

// What the device holds of the host's output reports before it stops taking more.
constexpr std::size_t kDeviceRoom = 4096;

// The bytes the host writes per output report: the report id byte (0 when the reports are not
// numbered), then the largest report's Output items.
std::size_t OutputReportBytes(const Bytes& descriptor) {
    std::map<std::uint32_t, std::size_t> bitsById;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    std::uint32_t id = 0;
    for (std::size_t at = 0; at < descriptor.size();) {
        const std::uint8_t prefix = descriptor[at];
        const std::size_t length = (prefix & 3) == 3 ? 4 : prefix & 3;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < length && at + 1 + i < descriptor.size(); ++i) {
            value |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
        }
        const std::uint8_t item = prefix & 0xFC;
        if (item == 0x74) size = value;                               // Report Size
        if (item == 0x94) count = value;                              // Report Count
        if (item == 0x84) id = value;                                 // Report ID
        if (item == 0x90) bitsById[id] += std::size_t{size} * count;  // Output
        at += 1 + length;
    }
    std::size_t bits = 0;
    for (const auto& report : bitsById) bits = std::max(bits, report.second);
    return 1 + (bits + 7) / 8;
}

// The PTY of one node. A PTY takes as much of a write as it has room for, where hidraw takes a
// report whole: a report the host gave up on after the node took part of it would stay in the
// stream torn and misframe every report after it. So the device's end is framed by report: a
// thread of the bed takes what the host writes at once, and the device stops taking (stops the
// PTY's output, which refuses a write whole: EAGAIN, no POLLOUT) only between two reports, once it
// holds kDeviceRoom bytes; TakeWritten empties it. Should the host outrun the thread and fill
// the PTY, the part of a report it took is followed by the rest as soon as the thread has caught
// up, well within any wait of the host's. (A host that gave up on a report within that moment
// would still leave it torn: the thread narrows the window, only the host can close it.)
class Pty {
public:
    explicit Pty(std::size_t reportBytes) : reportBytes_(reportBytes) {}
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() {
        if (stop_ >= 0) {
            if (taker_.joinable()) {
                eventfd_write(stop_, 1);
                taker_.join();
            }
            close(stop_);
        }
        if (device_ >= 0) close(device_);  // hangs up the host side
        if (host_ >= 0) close(host_);
    }

    // A raw PTY and its taker; `hostName` is the node the host opens.
    bool Open(std::string& hostName) {
        char name[128];
        if (openpty(&device_, &host_, name, nullptr, nullptr) != 0) return false;
        termios settings{};
        tcgetattr(host_, &settings);
        cfmakeraw(&settings);
        tcsetattr(host_, TCSANOW, &settings);
        fcntl(device_, F_SETFD, FD_CLOEXEC);
        fcntl(host_, F_SETFD, FD_CLOEXEC);
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0) return false;
        taker_ = std::thread([this] { Take(); });
        hostName = name;
        return true;
    }

    bool Feed(const Bytes& report) const {
        return write(device_, report.data(), report.size()) == static_cast<ssize_t>(report.size());
    }

    Bytes TakeWritten(int waitMs, std::size_t enough) {
        std::unique_lock<std::mutex> hold(lock_);
        if (!arrived_.wait_for(hold, std::chrono::milliseconds(waitMs),
                               [this] { return !taken_.empty(); })) {
            return {};
        }
        // The rest of what the host is writing, already on its way.
        for (std::size_t size = 0;
             size != taken_.size() && (enough == 0 || taken_.size() < enough);) {
            size = taken_.size();
            arrived_.wait_for(hold, std::chrono::milliseconds(20),
                              [this, size] { return taken_.size() != size; });
        }
        Bytes bytes;
        bytes.swap(taken_);
        if (full_ && tcflow(host_, TCOON) == 0) full_ = false;
        return bytes;
    }

private:
    void Take() {
        for (;;) {
            pollfd entries[] = {{device_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(entries, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (entries[1].revents != 0 || (entries[0].revents & POLLIN) == 0) return;
            std::uint8_t chunk[512];
            const ssize_t n = read(device_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            const std::lock_guard<std::mutex> hold(lock_);
            taken_.insert(taken_.end(), chunk, chunk + n);
            inReport_ = (inReport_ + static_cast<std::size_t>(n)) % reportBytes_;
            // Stopped between reports only; the part of a report met after the stop (it was
            // still in the PTY) lets the rest through.
            if (inReport_ != 0 && full_) {
                full_ = tcflow(host_, TCOON) != 0;
            } else if (inReport_ == 0 && !full_ && taken_.size() >= kDeviceRoom) {
                full_ = tcflow(host_, TCOOFF) == 0;
            }
            arrived_.notify_all();
        }
    }

    const std::size_t reportBytes_;  // what the host writes per report
    int device_ = -1;                // the PTY's master: the device's end
    int host_ = -1;  // held open so the PTY keeps its raw settings between host opens
    int stop_ = -1;  // ends the taker
    std::thread taker_;
    std::mutex lock_;
    std::condition_variable arrived_;
    Bytes taken_;               // what the host wrote that the test has not yet taken
    std::size_t inReport_ = 0;  // bytes of a report the host has begun and not finished
    bool full_ = false;         // the PTY's output is stopped
};

struct VirtualDevice {
    std::string hidPath;
    std::string rawPath;
    std::string node;
    std::unique_ptr<Pty> pty;
};

UMockdevTestbed* bed = nullptr;
std::map<int, VirtualDevice> devices;  // by hidraw number

std::string TakeString(gchar* text) {
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

}  // namespace

Bytes Collection(std::uint16_t usage, std::uint8_t reportId, std::uint8_t in, std::uint8_t out) {
    Bytes d = {0x06,
               0x45,
               0xFF,
               0x0A,
               static_cast<std::uint8_t>(usage),
               static_cast<std::uint8_t>(usage >> 8),
               0xA1,
               0x01,
               0x75,
               0x08};
    if (reportId != 0) d.insert(d.end(), {0x85, reportId});
    d.insert(d.end(), {0x95, in, 0x81, 0x02, 0x95, out, 0x91, 0x02, 0xC0});
    return d;
}

bool StartVirtualBed() {
    if (bed == nullptr) bed = umockdev_testbed_new();
    return bed != nullptr && umockdev_in_mock_environment();
}

bool PlugHidraw(int number, std::uint16_t vendor, std::uint16_t product, const Bytes& descriptor) {
    if (bed == nullptr || devices.count(number) != 0) return false;
    VirtualDevice device;
    device.pty = std::make_unique<Pty>(OutputReportBytes(descriptor));
    std::string hostName;
    if (!device.pty->Open(hostName)) return false;

    char hidName[64], hidId[64], rawName[32];
    std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", vendor, product, number + 1);
    std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", vendor, product);
    std::snprintf(rawName, sizeof rawName, "hidraw%d", number);
    device.hidPath = TakeString(umockdev_testbed_add_device(bed, "hid", hidName, nullptr, nullptr,
                                                            "HID_ID", hidId, nullptr));
    Bytes copy = descriptor;
    umockdev_testbed_set_attribute_binary(bed, device.hidPath.c_str(), "report_descriptor",
                                          copy.data(), static_cast<gint>(copy.size()));
    device.rawPath = TakeString(umockdev_testbed_add_device(
        bed, "hidraw", rawName, device.hidPath.c_str(), nullptr, "DEVNAME", rawName, nullptr));
    // As in the kernel's tree: hidrawN/device leads to the HID device.
    umockdev_testbed_set_attribute_link(bed, device.rawPath.c_str(), "device", "..");

    const std::string devDir = TakeString(umockdev_testbed_get_root_dir(bed)) + "/dev";
    mkdir(devDir.c_str(), 0755);
    device.node = devDir + "/" + rawName;
    unlink(device.node.c_str());
    if (symlink(hostName.c_str(), device.node.c_str()) != 0) return false;
    devices[number] = std::move(device);
    return true;
}

void UnplugHidraw(int number) {
    auto it = devices.find(number);
    if (bed == nullptr || it == devices.end()) return;
    VirtualDevice& device = it->second;
    umockdev_testbed_remove_device(bed, device.rawPath.c_str());
    umockdev_testbed_remove_device(bed, device.hidPath.c_str());
    unlink(device.node.c_str());
    devices.erase(it);
}

bool FeedReport(int number, const Bytes& report) {
    auto it = devices.find(number);
    return it != devices.end() && it->second.pty->Feed(report);
}

Bytes TakeWritten(int number, int waitMs, std::size_t enough) {
    auto it = devices.find(number);
    return it != devices.end() ? it->second.pty->TakeWritten(waitMs, enough) : Bytes{};
}

int OpenFiles() {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        char link[64];
        char target[256] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        if (readlink(link, target, sizeof target - 1) <= 0) continue;
        const std::string name = target;
        if (name.rfind("socket:", 0) != 0 && name.rfind("anon_inode:", 0) != 0) ++count;
    }
    return count;
}

}  // namespace dalvex::testing

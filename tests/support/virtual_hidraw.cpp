#include "virtual_hidraw.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

namespace dalvex::testing {
namespace {

struct VirtualDevice {
    std::string hidPath;
    std::string rawPath;
    std::string node;
    int device = -1;  // the PTY's master: the device's end
    int host = -1;    // held open so the PTY keeps its raw settings between host opens
};

UMockdevTestbed* bed = nullptr;
std::map<int, VirtualDevice> devices;  // by hidraw number

std::string TakeString(gchar* text) {
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

bool OpenRawPty(VirtualDevice& device, std::string& hostName) {
    char name[128];
    if (openpty(&device.device, &device.host, name, nullptr, nullptr) != 0) return false;
    termios settings{};
    tcgetattr(device.host, &settings);
    cfmakeraw(&settings);
    tcsetattr(device.host, TCSANOW, &settings);
    fcntl(device.device, F_SETFD, FD_CLOEXEC);
    fcntl(device.host, F_SETFD, FD_CLOEXEC);
    hostName = name;
    return true;
}

void CloseEnds(VirtualDevice& device) {
    if (device.device >= 0) close(device.device);
    if (device.host >= 0) close(device.host);
    device.device = device.host = -1;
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
    std::string hostName;
    if (!OpenRawPty(device, hostName)) return false;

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
    if (symlink(hostName.c_str(), device.node.c_str()) != 0) {
        CloseEnds(device);
        return false;
    }
    devices[number] = device;
    return true;
}

void UnplugHidraw(int number) {
    auto it = devices.find(number);
    if (bed == nullptr || it == devices.end()) return;
    VirtualDevice& device = it->second;
    umockdev_testbed_remove_device(bed, device.rawPath.c_str());
    umockdev_testbed_remove_device(bed, device.hidPath.c_str());
    unlink(device.node.c_str());
    CloseEnds(device);
    devices.erase(it);
}

bool FeedReport(int number, const Bytes& report) {
    auto it = devices.find(number);
    if (it == devices.end()) return false;
    const ssize_t n = write(it->second.device, report.data(), report.size());
    return n == static_cast<ssize_t>(report.size());
}

Bytes TakeWritten(int number, int waitMs, std::size_t enough) {
    Bytes bytes;
    auto it = devices.find(number);
    if (it == devices.end()) return bytes;
    pollfd entry{it->second.device, POLLIN, 0};
    int wait = waitMs;
    while (poll(&entry, 1, wait) == 1 && (entry.revents & POLLIN) != 0) {
        std::uint8_t chunk[512];
        const ssize_t n = read(it->second.device, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (enough > 0 && bytes.size() >= enough) break;
        wait = 20;  // the rest of a report already on its way
    }
    return bytes;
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

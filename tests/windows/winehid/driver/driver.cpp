// The Linux side of the Wine HID group: makes a scenario's virtual USB HID devices in a umockdev
// test bed, starts the Windows harness under wine64 inside that bed, and plays the devices' part
// on the harness's requests. Must itself run under umockdev's preload.
//
// Usage: winehid_driver <wine64> <wineserver> <harness.exe> <Dalvex.dll> <dalvex-devices.exe>
//                       <scenario>
//
// The harness asks on its stdout, one line each, and gets one line on its stdin:
//   @feed N HEX         one input report (data bytes, no report id), sent once the one before was
//                       consumed                                                  -> ok | fail
//   @written N          the output reports device N received since last asked     -> HEX HEX ...
//   @unplug N           device N goes away now                                    -> ok
//   @unplug_soon N MS   device N goes away MS ms after the answer                 -> ok
//   @unplug_on_write N  the next write to device N is held, the device unplugged, and the write
//                       then ends with EIO                                        -> ok
//   @hold_write N MS    the next write to device N is held, and taken MS ms later -> ok
//   @held N             whether a write to device N is held now                   -> yes | no
//   @plug N             device N comes back as new                                -> ok
// Any other line is the harness's own output and is passed through.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../conversation.h"
#include "../scenarios.h"
#include "virtual_hidraw.h"

namespace {

using dalvex::testing::Bytes;
using dalvex::testing::Collection;

UMockdevTestbed* bed = nullptr;
const winehid::Scenario* scenario = nullptr;

// One virtual device: the USB device and interface, the HID device and its hidraw node, a raw
// PTY behind the node, and the handler that answers the node's ioctls and frames its writes.
struct VirtualDevice {
    winehid::Device model{};
    Bytes descriptor;
    std::string node;                // /dev/hidrawN as the bed shows it
    std::vector<std::string> paths;  // sysfs paths, parents first
    int device = -1;                 // the PTY's master: the device's end
    int host = -1;  // the node's end, held to keep it raw and to see what is unread
    UMockdevIoctlBase* handler = nullptr;
    std::atomic<int> reads{0};  // read calls on the node, counted as they begin

    std::mutex lock;  // the fields below are shared with umockdev's thread
    std::vector<Bytes> written;
    // What becomes of the next write: taken at once, held until the device is unplugged, or
    // held for a while and then taken.
    enum class Hold { None, Unplug, Delay } holdNext = Hold::None;
    std::chrono::milliseconds holdFor{0};
    UMockdevIoctlClient* heldWrite = nullptr;
    Hold held = Hold::None;
    std::chrono::steady_clock::time_point releaseAt;
};

std::map<int, VirtualDevice*> devices;
std::vector<VirtualDevice*> gone;  // unplugged; their records stay, umockdev's thread may hold them

std::string Take(gchar* text) {
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* device = static_cast<VirtualDevice*>(data);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData* size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
        if (size == nullptr) return FALSE;
        const int value = static_cast<int>(device->descriptor.size());
        std::memcpy(size->data, &value, sizeof value);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData* record =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
        if (record == nullptr) return FALSE;
        auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(record->data);
        descriptor->size = static_cast<__u32>(device->descriptor.size());
        std::memcpy(descriptor->value, device->descriptor.data(), device->descriptor.size());
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    return FALSE;  // anything else goes to the PTY
}

// Counts the read and lets it go to the PTY.
gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer data) {
    ++static_cast<VirtualDevice*>(data)->reads;
    return FALSE;
}

gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* device = static_cast<VirtualDevice*>(data);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard<std::mutex> guard(device->lock);
    if (device->holdNext != VirtualDevice::Hold::None) {
        device->held = device->holdNext;
        device->holdNext = VirtualDevice::Hold::None;
        device->releaseAt = std::chrono::steady_clock::now() + device->holdFor;
        device->heldWrite = UMOCKDEV_IOCTL_CLIENT(g_object_ref(client));
        return TRUE;
    }
    device->written.emplace_back(arg->data, arg->data + arg->data_len);
    umockdev_ioctl_client_complete(client, arg->data_len, 0);
    return TRUE;
}

bool Plug(const winehid::Device& model, bool announce) {
    auto* device = new VirtualDevice;
    device->model = model;
    device->descriptor = Collection(model.usage, model.secondUsage != 0 ? 1 : 0,
                                    winehid::kReportData, winehid::kReportData);
    if (model.secondUsage != 0) {
        const Bytes second =
            Collection(model.secondUsage, 2, winehid::kReportData, winehid::kReportData);
        device->descriptor.insert(device->descriptor.end(), second.begin(), second.end());
    }

    char ptyName[128];
    if (openpty(&device->device, &device->host, ptyName, nullptr, nullptr) != 0) return false;
    termios settings{};
    tcgetattr(device->host, &settings);
    cfmakeraw(&settings);
    tcsetattr(device->host, TCSANOW, &settings);
    fcntl(device->device, F_SETFD, FD_CLOEXEC);
    fcntl(device->host, F_SETFD, FD_CLOEXEC);

    // The node and its handler exist before any uevent tells Wine about the device.
    const std::string raw = "hidraw" + std::to_string(model.number);
    device->node = "/dev/" + raw;
    const std::string root = Take(umockdev_testbed_get_root_dir(bed));
    mkdir((root + "/dev").c_str(), 0755);
    const std::string nodeFile = root + device->node;
    unlink(nodeFile.c_str());
    if (symlink(ptyName, nodeFile.c_str()) != 0) return false;
    device->handler = umockdev_ioctl_base_new();
    g_signal_connect(device->handler, "handle-ioctl", G_CALLBACK(OnIoctl), device);
    g_signal_connect(device->handler, "handle-write", G_CALLBACK(OnWrite), device);
    g_signal_connect(device->handler, "handle-read", G_CALLBACK(OnRead), device);
    if (!umockdev_testbed_attach_ioctl(bed, device->node.c_str(), device->handler, nullptr))
        return false;

    char ids[64], hidId[64], hidName[64], usbName[32], interfaceName[32];
    const int n = model.number;
    std::snprintf(ids, sizeof ids, "%x/%x/100", model.vendor, 0x1000 + n);
    std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", model.vendor, 0x1000 + n);
    std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", model.vendor, 0x1000 + n, n + 1);
    std::snprintf(usbName, sizeof usbName, "usb%d", n + 1);
    std::snprintf(interfaceName, sizeof interfaceName, "%d-1:1.0", n + 1);
    device->paths.push_back(
        Take(umockdev_testbed_add_device(bed, "usb", usbName, nullptr, "busnum", "1", nullptr,
                                         "DEVTYPE", "usb_device", "PRODUCT", ids, nullptr)));
    device->paths.push_back(Take(umockdev_testbed_add_device(
        bed, "usb", interfaceName, device->paths[0].c_str(), "bInterfaceNumber", "00", nullptr,
        "DEVTYPE", "usb_interface", "PRODUCT", ids, nullptr)));
    device->paths.push_back(
        Take(umockdev_testbed_add_device(bed, "hid", hidName, device->paths[1].c_str(), "country",
                                         "00", nullptr, "HID_ID", hidId, nullptr)));
    device->paths.push_back(Take(
        umockdev_testbed_add_device(bed, "hidraw", raw.c_str(), device->paths[2].c_str(), "index",
                                    "0", nullptr, "DEVNAME", device->node.c_str(), nullptr)));
    for (const std::string& path : device->paths) {
        if (path.empty()) return false;
    }
    if (announce) umockdev_testbed_uevent(bed, device->paths.back().c_str(), "add");
    devices[model.number] = device;
    return true;
}

// Sends the removal and takes the device out of the bed; a write held by the handler then ends
// with EIO. The PTY stays open until the end: hung up under winebus's poll, it would stall
// winebus's bus thread, and no later device would ever arrive.
void Unplug(int number) {
    auto it = devices.find(number);
    if (it == devices.end()) return;
    VirtualDevice* device = it->second;
    umockdev_testbed_uevent(bed, device->paths.back().c_str(), "remove");
    for (auto path = device->paths.rbegin(); path != device->paths.rend(); ++path)
        umockdev_testbed_remove_device(bed, path->c_str());
    {
        std::lock_guard<std::mutex> guard(device->lock);
        if (device->heldWrite != nullptr) {
            umockdev_ioctl_client_complete(device->heldWrite, -1, EIO);
            g_object_unref(device->heldWrite);
            device->heldWrite = nullptr;
        }
    }
    umockdev_testbed_detach_ioctl(bed, device->node.c_str(), nullptr);
    unlink((Take(umockdev_testbed_get_root_dir(bed)) + device->node).c_str());
    devices.erase(it);
    gone.push_back(device);
}

int Unread(const VirtualDevice& device) {
    int count = 0;
    return ioctl(device.host, FIONREAD, &count) == 0 ? count : -1;
}

// Waits until nothing is left unread on the node.
bool WaitConsumed(const VirtualDevice& device) {
    for (int i = 0; i < 1000; ++i) {
        const int unread = Unread(device);
        if (unread == 0) return true;
        if (unread < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits for a read that began after `before` reads.
bool WaitRead(const VirtualDevice& device, int before) {
    for (int i = 0; i < 1000 && device.reads <= before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return device.reads > before;
}

// One report, taken by Wine before the next may follow: on the PTY two would run together. A
// written report may not show as unread at once, so the wait is for a read that began after the
// write and then for nothing left unread.
std::string Feed(int number, const std::string& hex) {
    auto it = devices.find(number);
    if (it == devices.end()) return "fail";
    VirtualDevice& device = *it->second;
    const Bytes report = winehid::FromHex(hex);
    const int before = device.reads;
    if (write(device.device, report.data(), report.size()) != static_cast<ssize_t>(report.size()))
        return "fail";
    return WaitRead(device, before) && WaitConsumed(device) ? "ok" : "fail";
}

std::string Written(int number) {
    auto it = devices.find(number);
    if (it == devices.end()) return "";
    VirtualDevice* device = it->second;
    // A write the harness reported done has reached the handler already; a moment for one that
    // should not have happened to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> guard(device->lock);
    std::string answer;
    for (const Bytes& frame : device->written)
        answer += (answer.empty() ? "" : " ") + winehid::ToHex(frame);
    device->written.clear();
    return answer;
}

// Answers one request line; a pending unplug comes back in `unplugAt`.
std::string Serve(const std::string& line, int& unplugNumber,
                  std::chrono::steady_clock::time_point& unplugAt) {
    std::istringstream words(line);
    std::string verb;
    int number = -1;
    words >> verb >> number;
    if (verb == "@feed") {
        std::string hex;
        words >> hex;
        return Feed(number, hex);
    } else if (verb == "@written") {
        return Written(number);
    } else if (verb == "@unplug") {
        Unplug(number);
        return "ok";
    } else if (verb == "@unplug_soon") {
        int ms = 0;
        words >> ms;
        unplugNumber = number;
        unplugAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        return "ok";
    } else if (verb == "@unplug_on_write") {
        auto it = devices.find(number);
        if (it != devices.end()) {
            std::lock_guard<std::mutex> guard(it->second->lock);
            it->second->holdNext = VirtualDevice::Hold::Unplug;
        }
        return it != devices.end() ? "ok" : "fail";
    } else if (verb == "@hold_write") {
        int ms = 0;
        words >> ms;
        auto it = devices.find(number);
        if (it != devices.end()) {
            std::lock_guard<std::mutex> guard(it->second->lock);
            it->second->holdNext = VirtualDevice::Hold::Delay;
            it->second->holdFor = std::chrono::milliseconds(ms);
        }
        return it != devices.end() ? "ok" : "fail";
    } else if (verb == "@held") {
        auto it = devices.find(number);
        bool held = false;
        if (it != devices.end()) {
            std::lock_guard<std::mutex> guard(it->second->lock);
            held = it->second->heldWrite != nullptr;
        }
        return held ? "yes" : "no";
    } else if (verb == "@plug") {
        bool plugged = false;
        for (int i = 0; i < scenario->deviceCount; ++i) {
            if (scenario->devices[i].number == number) plugged = Plug(scenario->devices[i], true);
        }
        return plugged ? "ok" : "fail";
    } else {
        return "fail";
    }
}

// The driver's own turn between requests: a due unplug happens; a write held for an unplug makes
// the device vanish under it; one held for a while is taken once its time is up.
void Tick(int& unplugNumber, std::chrono::steady_clock::time_point& unplugAt) {
    if (unplugNumber >= 0 && std::chrono::steady_clock::now() >= unplugAt) {
        Unplug(unplugNumber);
        unplugNumber = -1;
    }
    for (auto& [number, device] : devices) {
        bool unplug = false;
        {
            std::lock_guard<std::mutex> guard(device->lock);
            if (device->heldWrite != nullptr && device->held == VirtualDevice::Hold::Unplug) {
                unplug = true;
            } else if (device->heldWrite != nullptr &&
                       std::chrono::steady_clock::now() >= device->releaseAt) {
                UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(device->heldWrite);
                device->written.emplace_back(arg->data, arg->data + arg->data_len);
                umockdev_ioctl_client_complete(device->heldWrite, arg->data_len, 0);
                g_object_unref(device->heldWrite);
                device->heldWrite = nullptr;
            }
        }
        if (unplug) {
            Unplug(number);
            break;
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    scenario = winehid::ScenarioArgument(
        argc, argv, "wine64 wineserver harness.exe Dalvex.dll dalvex-devices.exe scenario");
    if (scenario == nullptr) return 2;
    bed = umockdev_testbed_new();
    if (bed == nullptr || !umockdev_in_mock_environment()) {
        std::fprintf(stderr, "needs umockdev's preload\n");
        return 2;
    }
    for (int i = 0; i < scenario->deviceCount; ++i) {
        if (!Plug(scenario->devices[i], false)) {
            std::fprintf(stderr, "cannot make device %d\n", scenario->devices[i].number);
            return 2;
        }
    }
    // The wineserver, and with it winebus, must start inside the bed (umockdev_testbed_new put
    // the bed into this process's environment, which Wine hands on).
    winehid::Run({argv[2], "-k"});
    int unplugNumber = -1;
    auto unplugAt = std::chrono::steady_clock::time_point::max();
    const int status = winehid::Converse(
        {argv[1], argv[3], argv[4], argv[5], argv[6]},
        [&](const std::string& line) { return Serve(line, unplugNumber, unplugAt); },
        [&] { Tick(unplugNumber, unplugAt); });
    winehid::Run({argv[2], "-k"});
    std::vector<int> left;
    for (auto& [number, device] : devices) left.push_back(number);
    for (int number : left) Unplug(number);
    for (VirtualDevice* device : gone) {
        close(device->device);
        close(device->host);
    }
    return status;
}

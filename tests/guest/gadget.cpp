/*
 * Builds a HID gadget as a configfs directory tree, attaches it to a dummy_udc controller and
 * finds both ends of the device: the hidraw node on the host side and the character device on the
 * gadget side. Bind and WaitNode carry out plugging and unplugging for the constructor,
 * destructor, Unplug and Replug, and an empty node_ stands for both failure and absence. Feed and
 * TakeOutput use only function_, which the constructor opens once and which stays open across
 * Unplug and Replug.
 */
#include "gadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace guest {
namespace {

constexpr const char* kGadgets = "/sys/kernel/config/usb_gadget";

// The flush makes the kernel see the write before the stream state is read, so a value it refuses
// comes back as false.
bool Put(const std::string& path, const std::string& value) {
    std::ofstream file(path, std::ios::binary);
    file << value;
    file.flush();
    return static_cast<bool>(file);
}

std::string Get(const std::string& path) {
    std::ifstream file(path);
    std::string value;
    std::getline(file, value);
    return value;
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// The hidraw node under a dummy_hcd controller's port, or empty.
std::string HidrawUnder(const std::string& hcd) {
    DIR* dir = opendir("/sys/class/hidraw");
    if (dir == nullptr) return "";
    std::string found;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char real[PATH_MAX];
        const std::string link = std::string("/sys/class/hidraw/") + entry->d_name;
        if (realpath(link.c_str(), real) == nullptr) continue;
        // The resolved path names every parent device; the slashes on both sides keep dummy_hcd.1
        // from matching dummy_hcd.10.
        if (std::string(real).find("/" + hcd + "/") != std::string::npos) {
            found = std::string("/dev/") + entry->d_name;
            break;
        }
    }
    closedir(dir);
    // The node exists once devtmpfs has made it.
    return !found.empty() && access(found.c_str(), F_OK) == 0 ? found : "";
}

}  // namespace

bool WriteHeldInKernel() {
    DIR* processes = opendir("/proc");
    bool held = false;
    while (dirent* process = processes != nullptr ? readdir(processes) : nullptr) {
        if (process->d_name[0] < '1' || process->d_name[0] > '9') continue;
        const std::string tasks = std::string("/proc/") + process->d_name + "/task";
        // A process may end during the scan; its directory then fails to open and is passed over.
        DIR* threads = opendir(tasks.c_str());
        while (dirent* thread = threads != nullptr ? readdir(threads) : nullptr) {
            std::ifstream wchan(tasks + "/" + thread->d_name + "/wchan");
            std::string where;
            std::getline(wchan, where);
            if (where == "usb_start_wait_urb") held = true;
        }
        if (threads != nullptr) closedir(threads);
    }
    if (processes != nullptr) closedir(processes);
    return held;
}

bool GadgetsAvailable() {
    return access(kGadgets, W_OK) == 0 && access("/sys/class/udc/dummy_udc.0", F_OK) == 0;
}

// Each early return leaves node_ empty, so valid() is false, and the destructor still removes what
// was made.
Gadget::Gadget(int controller, const GadgetModel& model)
    : controller_(controller),
      directory_(std::string(kGadgets) + "/dalvex" + std::to_string(controller)),
      udc_("dummy_udc." + std::to_string(controller)),
      hcd_("dummy_hcd." + std::to_string(controller)) {
    const std::string& g = directory_;
    const std::string function = g + "/functions/hid.usb0";
    const std::string config = g + "/configs/c.1";
    if (mkdir(g.c_str(), 0755) != 0) return;
    Put(g + "/idVendor", Hex(model.vendor));
    Put(g + "/idProduct", Hex(model.product));
    Put(g + "/bcdDevice", "0x0100");
    Put(g + "/bcdUSB", "0x0200");
    mkdir((g + "/strings/0x409").c_str(), 0755);
    Put(g + "/strings/0x409/manufacturer", "test guest");
    Put(g + "/strings/0x409/product", "gadget " + std::to_string(controller));
    Put(g + "/strings/0x409/serialnumber", std::to_string(controller));
    if (mkdir(function.c_str(), 0755) != 0) return;
    Put(function + "/protocol", "0");
    Put(function + "/subclass", "0");
    Put(function + "/report_length", std::to_string(model.reportLength));
    // The descriptor is raw bytes; the iterator pair keeps zeros that a C string would end at.
    Put(function + "/report_desc", std::string(model.descriptor.begin(), model.descriptor.end()));
    mkdir(config.c_str(), 0755);
    mkdir((config + "/strings/0x409").c_str(), 0755);
    Put(config + "/strings/0x409/configuration", "hid");
    Put(config + "/MaxPower", "100");
    // The link puts the function into the configuration, so it has to exist before the bind.
    if (symlink(function.c_str(), (config + "/hid.usb0").c_str()) != 0) return;

    if (!Bind(true) || !WaitNode(true)) return;
    // The function's character device, made by devtmpfs under the name its uevent gives.
    std::ifstream uevent("/sys/dev/char/" + Get(function + "/dev") + "/uevent");
    std::string line, name;
    while (std::getline(uevent, line)) {
        // The 8 is the length of the prefix: DEVNAME=hidg0 gives /dev/hidg0.
        if (line.rfind("DEVNAME=", 0) == 0) name = "/dev/" + line.substr(8);
    }
    function_ = open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Without the device's end the gadget is useless to a test, so it counts as invalid even
    // though its hidraw node arrived.
    if (function_ < 0) node_.clear();
}

// Takes the tree down in reverse, children before parents, as configfs refuses to remove a
// directory that still holds created ones. The last wait keeps a later gadget on this controller
// from finding the old node.
Gadget::~Gadget() {
    if (function_ >= 0) close(function_);
    Bind(false);
    const std::string config = directory_ + "/configs/c.1";
    unlink((config + "/hid.usb0").c_str());
    rmdir((config + "/strings/0x409").c_str());
    rmdir(config.c_str());
    rmdir((directory_ + "/functions/hid.usb0").c_str());
    rmdir((directory_ + "/strings/0x409").c_str());
    rmdir(directory_.c_str());
    WaitNode(false);
}

bool Gadget::Bind(bool bound) {
    // Unbinding writes a bare newline, because an empty value would cause no write at all.
    return Put(directory_ + "/UDC", bound ? udc_ + "\n" : "\n");
}

// Polls up to 1000 times, 10 ms apart, so it gives up after roughly ten seconds. On a timeout
// node_ is cleared, even when the wait was for the node to go.
bool Gadget::WaitNode(bool present) {
    for (int i = 0; i < 1000; ++i) {
        const std::string node = HidrawUnder(hcd_);
        if (node.empty() != present) {
            node_ = node;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    node_.clear();
    return false;
}

bool Gadget::Feed(const Bytes& report) {
    // The function takes one report while the host is polling; it refuses more with EAGAIN.
    for (int i = 0; i < 1000; ++i) {
        const ssize_t n = write(function_, report.data(), report.size());
        if (n == static_cast<ssize_t>(report.size())) return true;
        // A short write counts as failure, as does any error but EAGAIN.
        if (n >= 0 || errno != EAGAIN) return false;
        pollfd entry{function_, POLLOUT, 0};
        poll(&entry, 1, 10);
    }
    return false;
}

Bytes Gadget::TakeOutput(int waitMs) {
    pollfd entry{function_, POLLIN, 0};
    if (poll(&entry, 1, waitMs) <= 0) return {};
    Bytes report(4096);
    const ssize_t n = read(function_, report.data(), report.size());
    if (n <= 0) return {};
    report.resize(static_cast<std::size_t>(n));
    return report;
}

void Gadget::Unplug() {
    Bind(false);
    WaitNode(false);
}

// The node may return under another number, so callers need to read node() again.
bool Gadget::Replug() {
    return Bind(true) && WaitNode(true);
}

}  // namespace guest

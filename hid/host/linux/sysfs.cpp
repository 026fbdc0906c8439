#include "host/linux/sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dalvex::host {
namespace {

constexpr char kDevPrefix[] = "/dev/hidraw";
constexpr char kCollectionTag[] = "&col";
constexpr char kClassDir[] = "/sys/class/hidraw";
constexpr unsigned kMaxNode = 1000000;
// The kernel refuses longer report descriptors.
constexpr std::size_t kMaxDescriptorSize = 4096;
// A sysfs text attribute is at most a page.
constexpr std::size_t kMaxUeventSize = 4096;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads a decimal number of at most `digits` digits; false unless at least one digit was read.
bool ReadDecimal(const char*& text, std::size_t digits, unsigned& value) {
    value = 0;
    std::size_t n = 0;
    while (n < digits && *text >= '0' && *text <= '9') {
        value = value * 10 + static_cast<unsigned>(*text++ - '0');
        ++n;
    }
    return n != 0;
}

// Reads a whole sysfs attribute of the HID device behind hidrawN; returns its size or -1. Sysfs
// hands over a file of up to a page in one read, so a read short of `capacity` saw all of it.
long ReadDeviceAttribute(unsigned node, const char* attribute, std::uint8_t* buffer,
                         std::size_t capacity) {
    char path[128];
    std::snprintf(path, sizeof path, "%s/hidraw%u/device/%s", kClassDir, node, attribute);
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return -1;
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, capacity);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 || static_cast<std::size_t>(n) == capacity ? -1 : static_cast<long>(n);
    }
}

struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool ParseInterfacePath(const char* path, InterfaceName& name) {
    if (path == nullptr || std::strncmp(path, kDevPrefix, sizeof kDevPrefix - 1) != 0) {
        return false;
    }
    const char* rest = path + sizeof kDevPrefix - 1;
    if (!ReadDecimal(rest, 6, name.node) || name.node >= kMaxNode) return false;
    name.collection = 0;
    const bool suffixed = std::strncmp(rest, kCollectionTag, sizeof kCollectionTag - 1) == 0;
    if (suffixed) {
        rest += sizeof kCollectionTag - 1;
        unsigned number = 0;
        if (!ReadDecimal(rest, 2, number) || number == 0) return false;
        name.collection = number - 1;
    }
    // Only the canonical spelling: no leading zeros, exactly two collection digits.
    return FormatInterfacePath(name.node, name.collection, suffixed ? 2 : 1) == path;
}

std::string FormatInterfacePath(unsigned node, std::size_t collection, std::size_t count) {
    char path[64];
    if (count > 1) {
        std::snprintf(path, sizeof path, "%s%u%s%02u", kDevPrefix, node, kCollectionTag,
                      static_cast<unsigned>(collection + 1));
    } else {
        std::snprintf(path, sizeof path, "%s%u", kDevPrefix, node);
    }
    return path;
}

std::vector<unsigned> ListHidrawNodes() {
    std::vector<unsigned> nodes;
    // Closed on every path: push_back may throw while the stream is open.
    const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(kClassDir));
    if (dir == nullptr) return nodes;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* rest = entry->d_name;
        unsigned node = 0;
        if (std::strncmp(rest, "hidraw", 6) != 0) continue;
        rest += 6;
        if (ReadDecimal(rest, 6, node) && *rest == '\0' && node < kMaxNode) nodes.push_back(node);
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

bool ReadHidIdentity(unsigned node, std::uint16_t& vendor, std::uint16_t& product) {
    // A full page still reads short, and the NUL after it.
    std::uint8_t text[kMaxUeventSize + 2];
    const long size = ReadDeviceAttribute(node, "uevent", text, sizeof text - 1);
    if (size < 0) return false;
    text[size] = '\0';
    const char* line = std::strstr(reinterpret_cast<const char*>(text), "HID_ID=");
    while (line != nullptr && line != reinterpret_cast<const char*>(text) && line[-1] != '\n') {
        line = std::strstr(line + 1, "HID_ID=");
    }
    unsigned bus = 0, v = 0, p = 0;
    if (line == nullptr || std::sscanf(line, "HID_ID=%x:%x:%x", &bus, &v, &p) != 3) return false;
    if (v > 0xFFFF || p > 0xFFFF) return false;
    vendor = static_cast<std::uint16_t>(v);
    product = static_cast<std::uint16_t>(p);
    return true;
}

bool ReadDescriptor(unsigned node, DescriptorInfo& info) {
    // The largest descriptor still reads short.
    std::uint8_t bytes[kMaxDescriptorSize + 1];
    const long size = ReadDeviceAttribute(node, "report_descriptor", bytes, sizeof bytes);
    return size > 0 && ParseReportDescriptor(bytes, static_cast<std::size_t>(size), info);
}

}  // namespace dalvex::host

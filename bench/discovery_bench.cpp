// Open and Close on the Linux host among 1, 8 and 32 virtual HID interfaces, against a lean
// search in plain C of the same nodes. Runs under umockdev's preload (scripts/bench.sh).
//
// OpenClose: every interface is of the vendor sought and the scanner comes last, so both
// searches read every node's identity and descriptor. OpenCloseAmongOthers: the other interfaces
// are another vendor's, and the floor is the fastest search for the job, vendor first: it reads
// each node's identity and parses the descriptor of the vendor's nodes only. Both sides then open
// the node for reading and for writing.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "hid_link.h"
#include "host/linux/report_descriptor.h"
#include "virtual_hidraw.h"

namespace {

constexpr std::uint16_t kVendor = 0xFFF1;
constexpr std::int32_t kPage = 0xFF45;
constexpr std::int32_t kScanner = 0x4A00;
constexpr int kScannerNode = 900;
constexpr int kFirstOtherNode = 100;

constexpr std::uint16_t kOtherVendor = 0x0B0B;
constexpr int kFirstForeignNode = 500;

std::set<int> others;   // nodes of the vendor's other devices now present
std::set<int> foreign;  // nodes of another vendor's devices now present

// Plugs or unplugs nodes from `first` on until exactly `wanted` of `vendor` are present.
bool Keep(std::set<int>& nodes, int wanted, int first, std::uint16_t vendor) {
    while (static_cast<int>(nodes.size()) > wanted) {
        dalvex::testing::UnplugHidraw(*nodes.rbegin());
        nodes.erase(std::prev(nodes.end()));
    }
    for (int node = first; static_cast<int>(nodes.size()) < wanted; ++node) {
        if (nodes.count(node) != 0) continue;
        if (!dalvex::testing::PlugHidraw(node, vendor, 2,
                                         dalvex::testing::Collection(0x1234, 0, 64, 64))) {
            return false;
        }
        nodes.insert(node);
    }
    return true;
}

// Exactly `count` interfaces: count - 1 others (of the vendor, or of another), then the scanner.
bool Present(int count, bool othersForeign = false) {
    if (!dalvex::testing::StartVirtualBed()) return false;
    static bool scanner = false;
    if (!scanner) {
        scanner = dalvex::testing::PlugHidraw(kScannerNode, kVendor, 1,
                                              dalvex::testing::Collection(kScanner, 0, 64, 64));
        if (!scanner) return false;
    }
    return Keep(others, othersForeign ? 0 : count - 1, kFirstOtherNode, kVendor) &&
           Keep(foreign, othersForeign ? count - 1 : 0, kFirstForeignNode, kOtherVendor);
}

// One read: sysfs hands a small file over whole.
long ReadFile(const char* path, std::uint8_t* buffer, std::size_t capacity) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = ::read(fd, buffer, capacity);
    ::close(fd);
    return n;
}

// The lean search: the nodes in increasing order, as the host presents them, and the first of
// the vendor whose first collection is the one sought opened for reading and for writing, then
// closed again.
bool LeanOpenClose() {
    unsigned nodes[1024];
    std::size_t count = 0;
    DIR* dir = ::opendir("/sys/class/hidraw");
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        unsigned node = 0;
        if (count < 1024 && std::sscanf(entry->d_name, "hidraw%u", &node) == 1) {
            nodes[count++] = node;
        }
    }
    ::closedir(dir);
    std::sort(nodes, nodes + count);
    for (std::size_t i = 0; i < count; ++i) {
        char path[128];
        std::uint8_t bytes[4097];
        std::snprintf(path, sizeof path, "/sys/class/hidraw/hidraw%u/device/uevent", nodes[i]);
        long n = ReadFile(path, bytes, sizeof bytes - 1);
        if (n <= 0) continue;
        bytes[n] = 0;
        const char* id = std::strstr(reinterpret_cast<const char*>(bytes), "HID_ID=");
        unsigned bus = 0, vendor = 0, product = 0;
        if (id == nullptr || std::sscanf(id, "HID_ID=%x:%x:%x", &bus, &vendor, &product) != 3 ||
            vendor != kVendor) {
            continue;
        }
        std::snprintf(path, sizeof path, "/sys/class/hidraw/hidraw%u/device/report_descriptor",
                      nodes[i]);
        n = ReadFile(path, bytes, sizeof bytes);
        dalvex::host::DescriptorInfo info;
        if (n <= 0 ||
            !dalvex::host::ParseReportDescriptor(bytes, static_cast<std::size_t>(n), info) ||
            info.collections[0].usagePage != kPage || info.collections[0].usage != kScanner) {
            continue;
        }
        std::snprintf(path, sizeof path, "/dev/hidraw%u", nodes[i]);
        const int in = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        const int out = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        const bool opened = in >= 0 && out >= 0;
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        return opened;
    }
    return false;
}

void OpenCloseOn(benchmark::State& state, bool othersForeign) {
    if (!Present(static_cast<int>(state.range(0)), othersForeign)) {
        state.SkipWithError("virtual devices unavailable: run under umockdev's preload");
        return;
    }
    dalvex::HidLink link;
    for (auto _ : state) {
        if (link.Locate(kVendor, kPage, kScanner) != 1 ||
            link.OpenLocated() != dalvex::HidLink::Opening::Opened) {
            state.SkipWithError("scanner not opened");
            break;
        }
        link.CloseLink();
    }
}

void FloorOn(benchmark::State& state, bool othersForeign) {
    if (!Present(static_cast<int>(state.range(0)), othersForeign)) {
        state.SkipWithError("virtual devices unavailable: run under umockdev's preload");
        return;
    }
    for (auto _ : state) {
        if (!LeanOpenClose()) {
            state.SkipWithError("scanner not found");
            break;
        }
    }
}

void OpenClose(benchmark::State& state) {
    OpenCloseOn(state, false);
}
void LeanSearchFloor(benchmark::State& state) {
    FloorOn(state, false);
}
void OpenCloseAmongOthers(benchmark::State& state) {
    OpenCloseOn(state, true);
}
void VendorFirstFloor(benchmark::State& state) {
    FloorOn(state, true);
}
BENCHMARK(OpenClose)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(LeanSearchFloor)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenCloseAmongOthers)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(VendorFirstFloor)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

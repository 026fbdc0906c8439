// The Linux host on the real kernel: hidraw nodes of real USB HID devices (configfs gadgets on
// dummy_hcd), in the test guest. What the PTY stand-ins of tests/hidraw cannot show: real sysfs
// parents, reports as usbhid delivers them, writes that the device takes or leaves on its USB
// endpoint, and removal by the USB core. Times here bound waits only; the guest's emulated CPU
// makes any duration meaningless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "enumerated.h"
#include "gadget.h"
#include "host/host.h"
#include "host_handles.h"
#include "virtual_hidraw.h"

namespace dalvex::host {
namespace {

using dalvex::testing::Collection;
using guest::Bytes;
using guest::Gadget;

constexpr std::uint16_t kVendor = DALVEX_VENDOR_ID;
constexpr std::uint16_t kForeignVendor = kVendor ^ 0x0F0F;
constexpr std::uint8_t kData = 63;  // data bytes per report: one full-speed packet with the id

// A scanner's single collection, or a device of two top-level collections with numbered reports.
Bytes Scanner() {
    return Collection(0x4A00, 0, kData, kData);
}
Bytes TwoCollections() {
    Bytes d = Collection(0x6E00, 1, kData - 1, kData - 1);
    const Bytes second = Collection(0x4A00, 2, kData - 1, kData - 1);
    d.insert(d.end(), second.begin(), second.end());
    return d;
}

Bytes Report(std::uint8_t fill, std::size_t length = kData) {
    return Bytes(length, fill);
}

class GadgetHost : public ::testing::Test {
protected:
    void TearDown() override {
        handles_.CloseAll();
        gadgets_.clear();
    }

    Gadget& Plug(const Bytes& descriptor, std::uint16_t vendor = kVendor,
                 std::uint16_t product = 0x0042) {
        const int controller = static_cast<int>(gadgets_.size());
        gadgets_.push_back(
            std::make_unique<Gadget>(controller, guest::GadgetModel{vendor, product, descriptor}));
        EXPECT_TRUE(gadgets_.back()->valid()) << "no hidraw node for gadget " << controller;
        return *gadgets_.back();
    }

    Channel Open(const std::string& path, Access access) {
        return handles_.Open(path.c_str(), access);
    }
    Wake NewWake() { return handles_.NewWake(); }

    static std::vector<std::string> Paths() { return dalvex::testing::EnumeratedPaths(); }

    // Fills the device's queue of output reports, which it then leaves untaken: the next write
    // waits in the kernel for the device.
    void FillOutputQueue(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        Bytes report = Report(0x55, kData + 1);
        report[0] = 0;
        // f_hid queues a handful of output reports of its own before its reader takes any.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(::write(fd, report.data(), report.size()),
                      static_cast<ssize_t>(report.size()));
        ::close(fd);
    }

    std::vector<std::unique_ptr<Gadget>> gadgets_;
    dalvex::testing::HostHandles handles_;
};

TEST_F(GadgetHost, DiscoveryShowsEveryTopLevelCollectionWithItsDevicesIdentity) {
    const std::string scanner = Plug(Scanner()).node();
    const std::string composite = Plug(TwoCollections(), kVendor, 0x0043).node();
    const std::string foreign = Plug(Scanner(), kForeignVendor, 0x0044).node();
    std::vector<std::string> expected = {scanner, composite + "&col01", composite + "&col02",
                                         foreign};
    std::vector<std::string> paths = Paths();
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);

    struct Case {
        std::string path;
        std::uint16_t vendor, product, usage, inLength, outLength;
    };
    for (const Case& c : {Case{scanner, kVendor, 0x0042, 0x4A00, kData + 1, kData + 1},
                          Case{composite + "&col01", kVendor, 0x0043, 0x6E00, kData, kData},
                          Case{composite + "&col02", kVendor, 0x0043, 0x4A00, kData, kData},
                          Case{foreign, kForeignVendor, 0x0044, 0x4A00, kData + 1, kData + 1}}) {
        SCOPED_TRACE(c.path);
        const Channel query = dalvex::testing::QueryByPath(c.path, Share::ReadWrite);
        ASSERT_NE(query, kNoChannel);
        Attributes attributes;
        EXPECT_TRUE(GetAttributes(query, attributes));
        PreparsedData* data = GetPreparsedData(query);
        Capabilities caps;
        EXPECT_TRUE(GetCaps(data, caps));
        FreePreparsedData(data);
        CloseChannel(query);
        EXPECT_EQ(attributes.vendorId, c.vendor);
        EXPECT_EQ(attributes.productId, c.product);
        EXPECT_EQ(caps.usagePage, 0xFF45);
        EXPECT_EQ(caps.usage, c.usage);
        EXPECT_EQ(caps.inputReportByteLength, c.inLength);
        EXPECT_EQ(caps.outputReportByteLength, c.outLength);
    }
}

// The node's owner alone may open it: a user without the rule's access finds it listed with its
// identity, but can open no channel on it (checked in a child that drops root).
TEST_F(GadgetHost, ANodeTheUserMayNotOpenIsListedButNotOpened) {
    const std::string node = Plug(Scanner()).node();
    ASSERT_EQ(chmod(node.c_str(), 0600), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const std::vector<std::string> paths = Paths();
        if (std::find(paths.begin(), paths.end(), node) == paths.end()) _exit(1);
        // Its identity comes from sysfs, which anyone may read: discovery still finds it.
        const Channel query = dalvex::testing::QueryByPath(node, Share::ReadWrite);
        Attributes attributes;
        if (query == kNoChannel || !GetAttributes(query, attributes)) _exit(2);
        if (attributes.vendorId != kVendor) _exit(2);
        CloseChannel(query);
        if (OpenChannel(node.c_str(), Access::Read) != kNoChannel ||
            OpenChannel(node.c_str(), Access::Write) != kNoChannel)
            _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: not listed, 2: no identity, 3: could not drop root, 4: opened.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(GadgetHost, ReadGetsEachReportAsTheDeviceSentIt) {
    Gadget& scanner = Plug(Scanner());
    Gadget& composite = Plug(TwoCollections());
    struct Case {
        const char* name;
        Gadget& device;
        std::string path;
        std::vector<Bytes> sent;  // the last one is the report this collection reads
        Bytes expected;
    };
    Bytes numbered1 = Report(0x11, kData), numbered2 = Report(0x22, kData);
    numbered1[0] = 1;
    numbered2[0] = 2;
    Bytes unnumbered = Report(0x33);
    unnumbered[kData - 1] = 0x88;
    Bytes withId = unnumbered;
    withId.insert(withId.begin(), 0);
    for (const Case& c :
         {Case{"unnumbered: id 0 in front", scanner, scanner.node(), {unnumbered}, withId},
          Case{"numbered: the other collection's report passed over",
               composite,
               composite.node() + "&col02",
               {numbered1, numbered2},
               numbered2},
          Case{"numbered: as sent",
               composite,
               composite.node() + "&col01",
               {numbered1},
               numbered1}}) {
        SCOPED_TRACE(c.name);
        const Channel channel = Open(c.path, Access::Read);
        ASSERT_NE(channel, kNoChannel);
        std::uint8_t buffer[256] = {};
        for (const Bytes& report : c.sent) ASSERT_TRUE(c.device.Feed(report));
        ASSERT_EQ(ReadReport(channel, buffer, static_cast<std::uint32_t>(c.expected.size()), 10000,
                             NewWake()),
                  Outcome::Completed);
        EXPECT_EQ(Bytes(buffer, buffer + c.expected.size()), c.expected);
        EXPECT_EQ(buffer[c.expected.size()], 0) << "nothing past the report";
    }
}

// A silent device's read runs out taking nothing; what Close on another thread relies on: a wake
// ends a read in progress, and the report the device sends later is the next read's.
TEST_F(GadgetHost, ASilentDevicesReadRunsOutOrIsWokenAndTakesNothing) {
    Gadget& scanner = Plug(Scanner());
    const Channel channel = Open(scanner.node(), Access::Read);
    ASSERT_NE(channel, kNoChannel);
    const Wake wake = NewWake();
    std::uint8_t buffer[256] = {};
    EXPECT_EQ(ReadReport(channel, buffer, kData + 1, 300, wake), Outcome::TimedOut);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SetWake(wake);
    });
    EXPECT_EQ(ReadReport(channel, buffer, kData + 1, 60000, wake), Outcome::Woken)
        << "the wake was missed";
    waker.join();
    EXPECT_EQ(buffer[1], 0) << "an ended read never fills the buffer";
    ASSERT_TRUE(scanner.Feed(Report(0x44)));
    ASSERT_EQ(ReadReport(channel, buffer, kData + 1, 10000, NewWake()), Outcome::Completed);
    EXPECT_EQ(buffer[1], 0x44);
}

TEST_F(GadgetHost, WriteReachesTheDeviceWithoutItsReportIdAndANumberedWriteIsRefused) {
    Gadget& scanner = Plug(Scanner());
    Gadget& composite = Plug(TwoCollections());
    Bytes report = Report(0x5A, kData + 1);
    report[0] = 0;
    report[1] = 'a';
    {
        const Channel channel = Open(scanner.node(), Access::Write);
        ASSERT_NE(channel, kNoChannel);
        ASSERT_EQ(WriteReport(channel, report.data(), kData + 1, 10000, NewWake()),
                  Outcome::Completed);
        EXPECT_EQ(scanner.TakeOutput(10000), Bytes(report.begin() + 1, report.end()));
    }
    {
        const Channel channel = Open(composite.node() + "&col02", Access::Write);
        ASSERT_NE(channel, kNoChannel);
        EXPECT_EQ(WriteReport(channel, report.data(), kData, 10000, NewWake()), Outcome::Failed);
        EXPECT_EQ(composite.TakeOutput(500), Bytes{});
    }
}

TEST_F(GadgetHost, UnplugFailsAPendingReadAndAHeldWriteAndTheReplugIsANewDevice) {
    Gadget& scanner = Plug(Scanner());
    const std::string node = scanner.node();
    const Channel reader = Open(node, Access::Read);
    const Channel writer = Open(node, Access::Write);
    ASSERT_NE(reader, kNoChannel);
    ASSERT_NE(writer, kNoChannel);
    FillOutputQueue(node);

    std::uint8_t buffer[256] = {};
    const Wake readWake = NewWake();
    Outcome read = Outcome::Completed;
    std::thread reading([&] { read = ReadReport(reader, buffer, kData + 1, 10000, readWake); });
    Bytes report = Report(0x66, kData + 1);
    report[0] = 0;
    // The write waits in the kernel while the device takes nothing; the unplug comes from another
    // thread meanwhile, and ends the read in progress as well.
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        scanner.Unplug();
    });
    EXPECT_EQ(WriteReport(writer, report.data(), kData + 1, 20000, NewWake()), Outcome::Failed);
    unplug.join();
    reading.join();
    EXPECT_EQ(read, Outcome::Failed);
    EXPECT_EQ(Paths(), std::vector<std::string>{});
    EXPECT_EQ(OpenChannel(node.c_str(), Access::Read), kNoChannel) << "between calls";

    ASSERT_TRUE(scanner.Replug());
    const Channel again = Open(scanner.node(), Access::Read);
    ASSERT_NE(again, kNoChannel);
    ASSERT_TRUE(scanner.Feed(Report(0x77)));
    ASSERT_EQ(ReadReport(again, buffer, kData + 1, 10000, NewWake()), Outcome::Completed);
    EXPECT_EQ(buffer[1], 0x77);
}

}  // namespace
}  // namespace dalvex::host

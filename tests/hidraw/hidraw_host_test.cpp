// The Linux host against virtual hidraw devices; runs under umockdev's preload.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "enumerated.h"
#include "host/host.h"
#include "host_handles.h"
#include "virtual_hidraw.h"

namespace dalvex::host {
namespace {

using dalvex::testing::Bytes;
using dalvex::testing::Collection;

constexpr std::uint16_t kVendor = 0xFFF1;

Bytes Composite() {
    Bytes d = Collection(0x1234, 1, 32, 4);
    const Bytes scanner = Collection(0x4A00, 2, 32, 16);
    d.insert(d.end(), scanner.begin(), scanner.end());
    return d;
}

class HidrawHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dalvex::testing::StartVirtualBed()); }

    void TearDown() override {
        for (int number : plugged_) dalvex::testing::UnplugHidraw(number);
        handles_.CloseAll();
    }

    void Plug(int number, const Bytes& descriptor, std::uint16_t vendor = kVendor) {
        ASSERT_TRUE(dalvex::testing::PlugHidraw(number, vendor, 0x0042, descriptor));
        plugged_.push_back(number);
    }

    Channel Open(const char* path, Access access) { return handles_.Open(path, access); }
    Overlapped NewOverlapped() { return handles_.NewOverlapped(); }

    static Channel Query(const std::string& path) {
        return dalvex::testing::QueryByPath(path, Share::None);
    }

    static std::vector<std::string> Paths(std::int32_t vendor = kAnyVendor) {
        return dalvex::testing::EnumeratedPaths(vendor);
    }

    std::vector<int> plugged_;
    dalvex::testing::HostHandles handles_;
};

TEST_F(HidrawHost, PresentsOneInterfacePerTopLevelCollectionInNodeOrder) {
    Plug(10, Collection(0x4A00, 0, 64, 64));
    Plug(9, Composite());
    Plug(11, {0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0xC0});  // refused descriptor: no interface
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/dev/hidraw9&col01", "/dev/hidraw9&col02",
                                                 "/dev/hidraw10"}));
}

// A search for one vendor reads no other vendor's descriptor; the lister's enumeration lists all.
TEST_F(HidrawHost, ASearchForOneVendorLeavesTheOthersOutAndKeepsTheOrder) {
    Plug(16, Collection(0x4A00, 0, 8, 8));
    Plug(17, Composite(), 0x0B0B);
    Plug(18, Composite());
    EXPECT_EQ(Paths(kVendor), (std::vector<std::string>{"/dev/hidraw16", "/dev/hidraw18&col01",
                                                        "/dev/hidraw18&col02"}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/dev/hidraw16", "/dev/hidraw17&col01",
                                                 "/dev/hidraw17&col02", "/dev/hidraw18&col01",
                                                 "/dev/hidraw18&col02"}));
}

TEST_F(HidrawHost, QueryGivesIdentityAndTheCollectionsWindowsCapabilities) {
    Plug(12, Composite(), 0x1D2E);
    const Channel query = Query("/dev/hidraw12&col02");
    ASSERT_NE(query, kNoChannel);
    Attributes attributes;
    ASSERT_TRUE(GetAttributes(query, attributes));
    EXPECT_EQ(attributes.vendorId, 0x1D2E);
    EXPECT_EQ(attributes.productId, 0x0042);
    PreparsedData* data = GetPreparsedData(query);
    Capabilities caps;
    ASSERT_TRUE(GetCaps(data, caps));
    FreePreparsedData(data);
    CloseChannel(query);
    EXPECT_EQ(caps.usagePage, 0xFF45);
    EXPECT_EQ(caps.usage, 0x4A00);
    EXPECT_EQ(caps.inputReportByteLength, 33);
    EXPECT_EQ(caps.outputReportByteLength, 17);
}

TEST_F(HidrawHost, PathsThatNameNoPresentInterfaceAreRefused) {
    Plug(13, Collection(0x4A00, 0, 8, 8));
    Plug(14, Composite());
    for (const char* path : {"/dev/hidraw13&col01", "/dev/hidraw14", "/dev/hidraw14&col03",
                             "/dev/hidraw14&col2", "/dev/hidraw014&col01", "/dev/hidraw15",
                             "/dev/hidraw13 ", "/dev/hidrawX", "/sys/class/hidraw/hidraw13", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Open(path, Access::Read), kNoChannel);
    }
    EXPECT_EQ(Open(nullptr, Access::Read), kNoChannel);
    EXPECT_EQ(OpenForQuery(nullptr, Share::ReadWrite), kNoChannel);
}

TEST_F(HidrawHost, ReadPutsReportIdZeroInFrontOfAnUnnumberedReport) {
    Plug(15, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw15", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    Overlapped overlapped = NewOverlapped();
    std::uint8_t buffer[256] = {};
    buffer[0] = 0xEE;
    StartRead(channel, buffer, 9, overlapped);
    ASSERT_TRUE(dalvex::testing::FeedReport(15, {1, 2, 3, 4, 5, 6, 7, 0x88}));
    ASSERT_EQ(Wait(channel, overlapped, 2000), WaitResult::Completed);
    const std::uint8_t expected[10] = {0, 1, 2, 3, 4, 5, 6, 7, 0x88, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
    EXPECT_EQ(Wait(channel, overlapped, 0), WaitResult::Completed) << "the event stays signalled";
    ResetEvent(overlapped.event);
    EXPECT_EQ(Wait(channel, overlapped, 0), WaitResult::Failed) << "nothing pending, not signalled";
}

TEST_F(HidrawHost, ReadOfOneCollectionPassesOverTheOthersReports) {
    Plug(16, Composite());
    const Channel channel = Open("/dev/hidraw16&col02", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    Overlapped overlapped = NewOverlapped();
    Bytes other(33, 0x11), mine(33, 0x22);
    other[0] = 1;
    mine[0] = 2;
    ASSERT_TRUE(dalvex::testing::FeedReport(16, other));
    ASSERT_TRUE(dalvex::testing::FeedReport(16, mine));
    std::uint8_t buffer[256] = {};
    StartRead(channel, buffer, 33, overlapped);
    ASSERT_EQ(Wait(channel, overlapped, 2000), WaitResult::Completed);
    EXPECT_EQ(Bytes(buffer, buffer + 33), mine);
    EXPECT_EQ(buffer[33], 0);
}

TEST_F(HidrawHost, TimedOutReadStaysPendingUntilCancelledAndIsFinalAfterwards) {
    Plug(17, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw17", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    Overlapped overlapped = NewOverlapped();
    std::uint8_t buffer[256] = {};
    StartRead(channel, buffer, 9, overlapped);
    EXPECT_EQ(Wait(channel, overlapped, 20), WaitResult::TimedOut);
    ASSERT_TRUE(dalvex::testing::FeedReport(17, Bytes(8, 0x31)));
    EXPECT_EQ(Wait(channel, overlapped, 2000), WaitResult::Completed) << "still pending";

    ResetEvent(overlapped.event);
    std::memset(buffer, 0, sizeof buffer);
    StartRead(channel, buffer, 9, overlapped);
    EXPECT_EQ(Wait(channel, overlapped, 20), WaitResult::TimedOut);
    CancelPending(channel, overlapped);
    ASSERT_TRUE(dalvex::testing::FeedReport(17, Bytes(8, 0x32)));
    EXPECT_EQ(Wait(channel, overlapped, 50), WaitResult::Failed);
    EXPECT_EQ(buffer[1], 0) << "a cancelled read never fills the buffer";
}

TEST_F(HidrawHost, HangUpFailsAPendingRead) {
    Plug(18, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw18", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    Overlapped overlapped = NewOverlapped();
    std::uint8_t buffer[256] = {};
    StartRead(channel, buffer, 9, overlapped);
    dalvex::testing::UnplugHidraw(18);
    EXPECT_EQ(Wait(channel, overlapped, 5000), WaitResult::Failed);
    EXPECT_EQ(Paths(), std::vector<std::string>{});
    EXPECT_EQ(OpenChannel("/dev/hidraw18", Access::Read), kNoChannel);
}

// What Close on another thread relies on: a wake ends the wait in progress at once, and one that
// begins after the wake as well.
TEST_F(HidrawHost, AWakeFromAnotherThreadEndsTheWaitOnASilentDevice) {
    Plug(30, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw30", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    for (const bool wakeFirst : {false, true}) {
        SCOPED_TRACE(wakeFirst ? "woken before the wait" : "woken during the wait");
        Overlapped overlapped = NewOverlapped();
        std::uint8_t buffer[256] = {};
        StartRead(channel, buffer, 9, overlapped);
        std::thread waker([&] {
            if (!wakeFirst) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            WakeWait(overlapped.event);
        });
        if (wakeFirst) waker.join();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Wait(channel, overlapped, 5000), WaitResult::Woken);
        EXPECT_EQ(Wait(channel, overlapped, 5000), WaitResult::Woken) << "the event stays spent";
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!wakeFirst) waker.join();
        EXPECT_LT(elapsed, std::chrono::milliseconds(2500)) << "the wake was missed";
        CancelPending(channel, overlapped);
        EXPECT_EQ(buffer[1], 0);
    }
}

TEST_F(HidrawHost, WriteSendsTheWholeReportInOneWrite) {
    Plug(19, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw19", Access::Write);
    ASSERT_NE(channel, kNoChannel);
    Overlapped overlapped = NewOverlapped();
    const std::uint8_t report[9] = {0, 'a', 'b', 0xFF, 0, 0, 0, 0, 0};
    StartWrite(channel, report, sizeof report, overlapped);
    ASSERT_EQ(Wait(channel, overlapped, 2000), WaitResult::Completed);
    EXPECT_EQ(dalvex::testing::TakeWritten(19, 2000), Bytes(report, report + sizeof report));
}

// hidraw takes a write at once; only a node without room (a PTY here) makes the write wait.
TEST_F(HidrawHost, WriteThatFindsNoRoomWaitsForItAndSendsTheReportWhole) {
    Plug(21, Collection(0x4A00, 0, 8, 63));
    const Channel channel = Open("/dev/hidraw21", Access::Write);
    ASSERT_NE(channel, kNoChannel);
    Overlapped overlapped = NewOverlapped();
    std::uint8_t report[64] = {};
    int sent = 0;
    WaitResult result = WaitResult::Completed;
    while (result == WaitResult::Completed && sent < 100000) {
        std::memset(report + 1, sent & 0xFF, sizeof report - 1);
        ResetEvent(overlapped.event);
        StartWrite(channel, report, sizeof report, overlapped);
        result = Wait(channel, overlapped, 0);
        if (result == WaitResult::Completed) ++sent;
    }
    ASSERT_EQ(result, WaitResult::TimedOut) << "after " << sent << " reports";
    const std::size_t accepted = static_cast<std::size_t>(sent) * sizeof report;
    Bytes taken;
    for (Bytes more = dalvex::testing::TakeWritten(21, 2000); !more.empty();
         more = taken.size() < accepted ? dalvex::testing::TakeWritten(21, 2000) : Bytes{}) {
        taken.insert(taken.end(), more.begin(), more.end());
    }
    ASSERT_EQ(taken.size(), accepted) << "the refused report sent nothing";
    ASSERT_EQ(Wait(channel, overlapped, 5000), WaitResult::Completed) << "still pending";
    taken = dalvex::testing::TakeWritten(21, 2000);
    EXPECT_EQ(taken, Bytes(report, report + sizeof report));
}

// The test nodes are framed by report, as hidraw is: a device that stops taking does so between
// two reports, and a report a node took in part (the host filled the PTY faster than the bed took
// from it; 72 bytes do not divide a PTY's room) gets its rest from the host within the write's
// wait. So a write that then ends without completing, by time-out and cancel or by a wake, leaves
// no part of its report behind: the device reads every report it took whole and in order, then
// the next report whole and alone.
TEST_F(HidrawHost, AWriteEndedWhileTheDeviceTakesNothingLeavesNoPartOfItsReport) {
    for (const bool woken : {false, true}) {
        SCOPED_TRACE(woken ? "woken" : "timed out and cancelled");
        const int number = woken ? 25 : 24;
        Plug(number, Collection(0x4A00, 0, 8, 71));
        const Channel channel =
            Open(("/dev/hidraw" + std::to_string(number)).c_str(), Access::Write);
        ASSERT_NE(channel, kNoChannel);
        Overlapped overlapped = NewOverlapped();
        std::uint8_t report[72] = {};
        Bytes expected;
        WaitResult result = WaitResult::Completed;
        for (int sent = 0; result == WaitResult::Completed && sent < 100000; ++sent) {
            std::memset(report + 1, sent & 0xFF, sizeof report - 1);
            ResetEvent(overlapped.event);
            StartWrite(channel, report, sizeof report, overlapped);
            result = Wait(channel, overlapped, 0);
            if (result == WaitResult::TimedOut) result = Wait(channel, overlapped, 1000);
            if (result == WaitResult::Completed) {
                expected.insert(expected.end(), report, report + sizeof report);
            }
        }
        ASSERT_EQ(result, WaitResult::TimedOut);
        if (woken) {
            WakeWait(overlapped.event);
            EXPECT_EQ(Wait(channel, overlapped, 1000), WaitResult::Woken);
            overlapped = NewOverlapped();  // a woken event stays spent
        } else {
            CancelPending(channel, overlapped);
        }
        Bytes taken;
        for (Bytes more = dalvex::testing::TakeWritten(number, 2000); !more.empty();
             more = dalvex::testing::TakeWritten(number, 200)) {
            taken.insert(taken.end(), more.begin(), more.end());
        }
        EXPECT_EQ(taken.size(), expected.size()) << "bytes of the ended report reached the device";
        EXPECT_TRUE(taken == expected) << "the reports taken reached the device whole and in order";
        std::memset(report + 1, 0xEE, sizeof report - 1);
        ResetEvent(overlapped.event);
        StartWrite(channel, report, sizeof report, overlapped);
        ASSERT_EQ(Wait(channel, overlapped, 2000), WaitResult::Completed);
        EXPECT_EQ(dalvex::testing::TakeWritten(number, 2000),
                  Bytes(report, report + sizeof report));
    }
}

TEST_F(HidrawHost, WriteToACollectionOfNumberedOutputReportsIsRefused) {
    Plug(22, Composite());
    const Channel channel = Open("/dev/hidraw22&col02", Access::Write);
    ASSERT_NE(channel, kNoChannel);
    Overlapped overlapped = NewOverlapped();
    const std::uint8_t report[17] = {0, 'k'};
    StartWrite(channel, report, sizeof report, overlapped);
    EXPECT_EQ(Wait(channel, overlapped, 1000), WaitResult::Failed);
    EXPECT_EQ(dalvex::testing::TakeWritten(22, 100), Bytes{});
}

TEST_F(HidrawHost, OperationsThatCannotStartFailTheirWait) {
    Plug(20, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw20", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    Overlapped overlapped = NewOverlapped();
    std::uint8_t buffer[256] = {};
    StartRead(kNoChannel, buffer, 9, overlapped);
    EXPECT_EQ(Wait(channel, overlapped, 1000), WaitResult::Failed);
    StartRead(channel, buffer, 1, overlapped);  // no room for data after the id byte
    EXPECT_EQ(Wait(channel, overlapped, 1000), WaitResult::Failed);
    StartWrite(channel, buffer, 0, overlapped);
    EXPECT_EQ(Wait(channel, overlapped, 1000), WaitResult::Failed);
    Overlapped noEvent;
    EXPECT_EQ(Wait(channel, noEvent, 0), WaitResult::Failed);
    StartRead(channel, buffer, 9, noEvent);  // nothing to record it in: harmless
}

}  // namespace
}  // namespace dalvex::host

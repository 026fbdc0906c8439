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

// Joins two top-level collections into one descriptor: usage 0x1234 with report id 1, then usage
// 0x4A00 with report id 2. A node plugged with it shows up as two interfaces, "&col01" and
// "&col02", and the id byte in front of a report tells which collection it belongs to.
Bytes Composite() {
    Bytes d = Collection(0x1234, 1, 32, 4);
    const Bytes scanner = Collection(0x4A00, 2, 32, 16);
    d.insert(d.end(), scanner.begin(), scanner.end());
    return d;
}

// Tests plug their nodes through Plug and get channels and wakes through Open and NewWake, so that
// TearDown can undo it all even when an ASSERT ends a test early. Several tests use the same node
// numbers (16, 17 and 18, for instance), and Paths() lists whatever is present, so a node left
// behind would disturb a later test.
class HidrawHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dalvex::testing::StartVirtualBed()); }

    void TearDown() override {
        for (int number : plugged_) dalvex::testing::UnplugHidraw(number);
        handles_.CloseAll();
    }

    // The number is recorded only after the plug succeeded, so TearDown unplugs just those nodes.
    // A failing ASSERT_TRUE returns from this helper, not from the test that called it.
    void Plug(int number, const Bytes& descriptor, std::uint16_t vendor = kVendor) {
        ASSERT_TRUE(dalvex::testing::PlugHidraw(number, vendor, 0x0042, descriptor));
        plugged_.push_back(number);
    }

    Channel Open(const char* path, Access access) { return handles_.Open(path, access); }
    Wake NewWake() { return handles_.NewWake(); }

    // The channel does not go through handles_, so the caller has to end it with CloseChannel.
    static Channel Query(const std::string& path) {
        return dalvex::testing::QueryByPath(path, Share::None);
    }

    static std::vector<std::string> Paths(std::int32_t vendor = kAnyVendor) {
        return dalvex::testing::EnumeratedPaths(vendor);
    }

    std::vector<int> plugged_;
    dalvex::testing::HostHandles handles_;
};

// Node 10 is plugged before node 9 and still comes after it: the order is by number, not by time
// of plugging and not by text, where "hidraw10" would sort before "hidraw9". Only the device of
// two collections gets "&col" suffixes.
TEST_F(HidrawHost, PresentsOneInterfacePerTopLevelCollectionInNodeOrder) {
    Plug(10, Collection(0x4A00, 0, 64, 64));
    Plug(9, Composite());
    // The bytes 0x85, 0x00 declare report id 0, which makes the whole descriptor invalid.
    Plug(11, {0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0xC0});  // refused descriptor: no interface
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/dev/hidraw9&col01", "/dev/hidraw9&col02",
                                                 "/dev/hidraw10"}));
}

// A search for one vendor reads no other vendor's descriptor; the lister's enumeration lists all.
TEST_F(HidrawHost, ASearchForOneVendorLeavesTheOthersOutAndKeepsTheOrder) {
    Plug(16, Collection(0x4A00, 0, 8, 8));
    // The other vendor's node sits between the two wanted ones, so the search has to step over it
    // and go on.
    Plug(17, Composite(), 0x0B0B);
    Plug(18, Composite());
    EXPECT_EQ(Paths(kVendor), (std::vector<std::string>{"/dev/hidraw16", "/dev/hidraw18&col01",
                                                        "/dev/hidraw18&col02"}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/dev/hidraw16", "/dev/hidraw17&col01",
                                                 "/dev/hidraw17&col02", "/dev/hidraw18&col01",
                                                 "/dev/hidraw18&col02"}));
}

// The query names the second collection, so the capabilities must be those of usage 0x4A00 and not
// of 0x1234, which comes first in the descriptor. The lengths count the id byte: 32 + 1 = 33 for
// input and 16 + 1 = 17 for output.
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
    // The preparsed data is freed and the channel closed before caps is looked at, so caps must
    // hold its own values.
    FreePreparsedData(data);
    CloseChannel(query);
    EXPECT_EQ(caps.usagePage, 0xFF45);
    EXPECT_EQ(caps.usage, 0x4A00);
    EXPECT_EQ(caps.inputReportByteLength, 33);
    EXPECT_EQ(caps.outputReportByteLength, 17);
}

// Node 13 has one collection and is known only by its bare path; node 14 has two and is known only
// with a suffix. "/dev/hidraw13&col01" is well formed, so refusing it takes the device's number of
// collections and not just the text. The other paths name a third collection, an absent node, or a
// spelling that enumeration would not give, such as "014" or "&col2".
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
    const Wake wake = NewWake();
    std::uint8_t buffer[256] = {};
    // These two marks differ from what the read should leave: byte 0 must be overwritten with the
    // id 0, and byte 9, the first past the length of 9, must stay as it is.
    buffer[0] = 0xEE;
    buffer[9] = 0xEE;
    // The device sends 8 bytes without an id; the read returns 9, with the data moved up by one.
    ASSERT_TRUE(dalvex::testing::FeedReport(15, {1, 2, 3, 4, 5, 6, 7, 0x88}));
    ASSERT_EQ(ReadReport(channel, buffer, 9, 2000, wake), Outcome::Completed);
    const std::uint8_t expected[10] = {0, 1, 2, 3, 4, 5, 6, 7, 0x88, 0xEE};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0) << "nothing past the length";
}

// Both collections share one node, so the reader of "&col02" also meets the reports of "&col01".
// The report with id 1 is fed first and must be dropped inside the same ReadReport call, which
// goes on waiting until the one with id 2 arrives.
TEST_F(HidrawHost, ReadOfOneCollectionPassesOverTheOthersReports) {
    Plug(16, Composite());
    const Channel channel = Open("/dev/hidraw16&col02", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    // 33 bytes are the id and 32 bytes of data. The id of a numbered report is already part of
    // what the device sends, so nothing is put in front of it.
    Bytes other(33, 0x11), mine(33, 0x22);
    other[0] = 1;
    mine[0] = 2;
    ASSERT_TRUE(dalvex::testing::FeedReport(16, other));
    ASSERT_TRUE(dalvex::testing::FeedReport(16, mine));
    std::uint8_t buffer[256] = {};
    ASSERT_EQ(ReadReport(channel, buffer, 33, 2000, NewWake()), Outcome::Completed);
    EXPECT_EQ(Bytes(buffer, buffer + 33), mine);
    EXPECT_EQ(buffer[33], 0);
}

// A read that timed out is over: it took nothing, and the report that comes later is the next
// read's, whole.
TEST_F(HidrawHost, AReadThatTimedOutTookNothingAndTheNextReadGetsTheNextReport) {
    Plug(17, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw17", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    const Wake wake = NewWake();
    std::uint8_t buffer[256] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadReport(channel, buffer, 9, 50, wake), Outcome::TimedOut);
    // The time-out must not come early; there is no upper bound here, since a busy machine may add
    // to it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    ASSERT_TRUE(dalvex::testing::FeedReport(17, Bytes(8, 0x31)));
    ASSERT_EQ(ReadReport(channel, buffer, 9, 2000, wake), Outcome::Completed);
    EXPECT_EQ(Bytes(buffer, buffer + 9),
              (Bytes{0, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31}));
}

// The unplug comes while the read is waiting, and the result must be Failed, well before the 5000
// ms are over, and not TimedOut. Node 18 stays in plugged_, so TearDown unplugs it a second time.
TEST_F(HidrawHost, HangUpFailsAReadInProgress) {
    Plug(18, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw18", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    std::uint8_t buffer[256] = {};
    std::thread unplug([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dalvex::testing::UnplugHidraw(18);
    });
    EXPECT_EQ(ReadReport(channel, buffer, 9, 5000, NewWake()), Outcome::Failed);
    unplug.join();
    EXPECT_EQ(Paths(), std::vector<std::string>{});
    EXPECT_EQ(OpenChannel("/dev/hidraw18", Access::Read), kNoChannel);
}

// What Close on another thread relies on: the wake ends a read in progress at once, and one that
// begins after the wake as well, and the pace that a failed read keeps; it takes no report.
TEST_F(HidrawHost, AWakeFromAnotherThreadEndsTheReadAndStaysSet) {
    Plug(30, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw30", Access::Read);
    ASSERT_NE(channel, kNoChannel);
    // Each round takes a fresh wake, because a wake that was set stays set and would end the
    // second round's first read before its own waker ran.
    for (const bool wakeFirst : {false, true}) {
        SCOPED_TRACE(wakeFirst ? "woken before the read" : "woken during the read");
        const Wake wake = NewWake();
        std::uint8_t buffer[256] = {};
        std::thread waker([&] {
            if (!wakeFirst) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SetWake(wake);
        });
        // Joining here makes certain that the wake is set before the read begins; in the other
        // round the thread is joined only after the waits, so that it can fire during the first
        // read.
        if (wakeFirst) waker.join();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadReport(channel, buffer, 9, 5000, wake), Outcome::Woken);
        // Now a report is ready and the wake is set at the same time. The wake wins, and the
        // report stays with the device until the read further down.
        ASSERT_TRUE(dalvex::testing::FeedReport(30, Bytes(8, 0x41)));
        EXPECT_EQ(ReadReport(channel, buffer, 9, 5000, wake), Outcome::Woken) << "it stays set";
        EXPECT_EQ(WaitForWake(wake, 5000), Outcome::Woken);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!wakeFirst) waker.join();
        // The three calls may wait 5000 ms each, so a single missed wake would take the sum past
        // 2500 ms, while the expected 50 ms stay far below it.
        EXPECT_LT(elapsed, std::chrono::milliseconds(2500)) << "the wake was missed";
        EXPECT_EQ(buffer[1], 0);
        // A new wake is needed here: with the old one, which is still set, this read would answer
        // Woken again.
        ASSERT_EQ(ReadReport(channel, buffer, 9, 2000, NewWake()), Outcome::Completed)
            << "the report fed meanwhile waited for the next read";
        EXPECT_EQ(buffer[1], 0x41);
    }
    // With a wake that nobody sets, WaitForWake serves as a plain pause and lasts at least the
    // time asked for.
    const Wake idle = NewWake();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForWake(idle, 100), Outcome::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// The caller supplies the id byte 0 itself, and the bed receives all 9 bytes, id included. Reading
// differs: there the host adds the byte.
TEST_F(HidrawHost, WriteSendsTheWholeReportInOneWrite) {
    Plug(19, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw19", Access::Write);
    ASSERT_NE(channel, kNoChannel);
    const std::uint8_t report[9] = {0, 'a', 'b', 0xFF, 0, 0, 0, 0, 0};
    ASSERT_EQ(WriteReport(channel, report, sizeof report, 2000, NewWake()), Outcome::Completed);
    EXPECT_EQ(dalvex::testing::TakeWritten(19, 2000), Bytes(report, report + sizeof report));
}

// hidraw takes a write at once; only a node without room (a PTY here) makes the write wait. One
// that runs out of time sent nothing, and the next is sent whole once there is room.
TEST_F(HidrawHost, WriteThatFindsNoRoomRunsOutHavingSentNothing) {
    // 63 data bytes and the id make reports of 64 bytes.
    Plug(21, Collection(0x4A00, 0, 8, 63));
    const Channel channel = Open("/dev/hidraw21", Access::Write);
    ASSERT_NE(channel, kNoChannel);
    const Wake wake = NewWake();
    std::uint8_t report[64] = {};
    int sent = 0;
    Outcome result = Outcome::Completed;
    // A wait of 0 turns a full node into TimedOut at once. The bound of 100000 ends the loop
    // should the node never fill up.
    while (result == Outcome::Completed && sent < 100000) {
        std::memset(report + 1, sent & 0xFF, sizeof report - 1);
        result = WriteReport(channel, report, sizeof report, 0, wake);
        if (result == Outcome::Completed) ++sent;
    }
    ASSERT_EQ(result, Outcome::TimedOut) << "after " << sent << " reports";
    // Only completed writes were counted, so the device must receive exactly this much: 3
    // completed writes, for example, mean 3 * 64 = 192 bytes.
    const std::size_t accepted = static_cast<std::size_t>(sent) * sizeof report;
    Bytes taken;
    // Takes until the accepted bytes are in and then ends with an empty Bytes, which spares a last
    // wait of 2000 ms. Bytes beyond that count are looked for by the short TakeWritten below.
    for (Bytes more = dalvex::testing::TakeWritten(21, 2000); !more.empty();
         more = taken.size() < accepted ? dalvex::testing::TakeWritten(21, 2000) : Bytes{}) {
        taken.insert(taken.end(), more.begin(), more.end());
    }
    ASSERT_EQ(taken.size(), accepted) << "the report that ran out sent nothing";
    EXPECT_EQ(dalvex::testing::TakeWritten(21, 100), Bytes{});
    ASSERT_EQ(WriteReport(channel, report, sizeof report, 5000, wake), Outcome::Completed);
    EXPECT_EQ(dalvex::testing::TakeWritten(21, 2000), Bytes(report, report + sizeof report));
}

// The test nodes are framed by report, as hidraw is: a device that stops taking does so between
// two reports, and a report a node took in part (the host filled the PTY faster than the bed took
// from it; 72 bytes do not divide a PTY's room) gets its rest from the host within the write's
// wait. So a write that then ends without completing, by time-out or by a wake from another
// thread, leaves no part of its report behind: the device reads every report it took whole and in
// order, then the next report whole and alone.
TEST_F(HidrawHost, AWriteEndedWhileTheDeviceTakesNothingLeavesNoPartOfItsReport) {
    // The two rounds use different nodes, 24 and 25, so the second begins with an empty one.
    for (const bool woken : {false, true}) {
        SCOPED_TRACE(woken ? "woken" : "timed out");
        const int number = woken ? 25 : 24;
        Plug(number, Collection(0x4A00, 0, 8, 71));
        const Channel channel =
            Open(("/dev/hidraw" + std::to_string(number)).c_str(), Access::Write);
        ASSERT_NE(channel, kNoChannel);
        Wake wake = NewWake();
        std::uint8_t report[72] = {};
        Bytes expected;
        // Fills the node until a write runs out of time and keeps a copy of the completed reports
        // only. The fill byte changes from report to report, so a lost, repeated or misplaced one
        // shows in the comparison.
        Outcome result = Outcome::Completed;
        for (int sent = 0; result == Outcome::Completed && sent < 100000; ++sent) {
            std::memset(report + 1, sent & 0xFF, sizeof report - 1);
            result = WriteReport(channel, report, sizeof report, 1000, wake);
            if (result == Outcome::Completed) {
                expected.insert(expected.end(), report, report + sizeof report);
            }
        }
        ASSERT_EQ(result, Outcome::TimedOut);
        if (woken) {
            std::thread waker([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                SetWake(wake);
            });
            // The node is still full from the loop above, so this write has to wait, and the wake
            // after 50 ms is what ends it.
            EXPECT_EQ(WriteReport(channel, report, sizeof report, 5000, wake), Outcome::Woken);
            waker.join();
            wake = NewWake();  // a woken wake stays set
        }
        Bytes taken;
        // Reads on until the device has been silent for 200 ms instead of stopping at the expected
        // size, so that stray bytes of the ended report would be taken too and make the sizes
        // differ.
        for (Bytes more = dalvex::testing::TakeWritten(number, 2000); !more.empty();
             more = dalvex::testing::TakeWritten(number, 200)) {
            taken.insert(taken.end(), more.begin(), more.end());
        }
        EXPECT_EQ(taken.size(), expected.size()) << "bytes of the ended report reached the device";
        EXPECT_TRUE(taken == expected) << "the reports taken reached the device whole and in order";
        std::memset(report + 1, 0xEE, sizeof report - 1);
        ASSERT_EQ(WriteReport(channel, report, sizeof report, 2000, wake), Outcome::Completed);
        EXPECT_EQ(dalvex::testing::TakeWritten(number, 2000),
                  Bytes(report, report + sizeof report));
    }
}

// The length of 17 is right for this collection (id and 16 bytes) and opening for writing
// succeeds, so the refusal is left to WriteReport: the report carries id 0, while the collection's
// output report has id 2. No byte may reach the device.
TEST_F(HidrawHost, WriteToACollectionOfNumberedOutputReportsIsRefused) {
    Plug(22, Composite());
    const Channel channel = Open("/dev/hidraw22&col02", Access::Write);
    ASSERT_NE(channel, kNoChannel);
    const std::uint8_t report[17] = {0, 'k'};
    EXPECT_EQ(WriteReport(channel, report, sizeof report, 1000, NewWake()), Outcome::Failed);
    EXPECT_EQ(dalvex::testing::TakeWritten(22, 100), Bytes{});
}

// Refused at once, and nothing taken from the device: the report waits for a read that can run.
TEST_F(HidrawHost, ReadsAndWritesThatCannotBeginFailAtOnceAndTakeNothing) {
    Plug(20, Collection(0x4A00, 0, 8, 8));
    const Channel channel = Open("/dev/hidraw20", Access::Read);
    const Channel writer = Open("/dev/hidraw20", Access::Write);
    ASSERT_NE(channel, kNoChannel);
    ASSERT_NE(writer, kNoChannel);
    const Wake wake = NewWake();
    ASSERT_TRUE(dalvex::testing::FeedReport(20, Bytes(8, 0x51)));
    std::uint8_t buffer[256] = {};
    // One clock covers all six refused calls. Each was given 1000 ms, so a total below 500 ms
    // shows that none of them waited.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadReport(kNoChannel, buffer, 9, 1000, wake), Outcome::Failed);
    EXPECT_EQ(ReadReport(channel, buffer, 1, 1000, wake), Outcome::Failed)
        << "no room for data after the id byte";
    EXPECT_EQ(ReadReport(channel, buffer, 9, 1000, nullptr), Outcome::Failed) << "no wake";
    EXPECT_EQ(WriteReport(writer, buffer, 0, 1000, wake), Outcome::Failed);
    EXPECT_EQ(WriteReport(writer, buffer, 9, 1000, nullptr), Outcome::Failed) << "no wake";
    EXPECT_EQ(WaitForWake(nullptr, 1000), Outcome::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(dalvex::testing::TakeWritten(20, 100), Bytes{});
    // The report fed before the refused calls is still there, and the same wake still works, so
    // those calls neither took the report nor set the wake.
    ASSERT_EQ(ReadReport(channel, buffer, 9, 2000, wake), Outcome::Completed);
    EXPECT_EQ(buffer[1], 0x51);
}

}  // namespace
}  // namespace dalvex::host

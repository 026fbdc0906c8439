/*
 * Runs ReadMessage and WriteReport on an open link against the simulated host. Reads take reports
 * from the arrivals queue, writes end up in written, and waits advance clockMs, so a test can tell
 * from the clock whether a call waited, was paced after a failure, or returned at once. One
 * ReadMessage may start several reads in packet mode, until a message is complete or a wait ends
 * without a report. The fixture opens the link before each test and closes it afterwards, and
 * tests that need other report lengths close and reopen it themselves.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "sim_fixture.h"

namespace dalvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An input report of `size` bytes: id 0, last-byte index, flags, continuation count, then
// payload bytes p + 0x30 at positions 6..
Bytes Packet(std::uint8_t last, std::uint8_t flags, std::uint8_t count, std::size_t size = 64) {
    // The size must be at least 6, since the header is written up to position 5. It is independent
    // of `last`, so a report can claim more bytes than it has.
    Bytes report(size, 0);
    for (std::size_t p = 6; p < size; ++p) report[p] = static_cast<std::uint8_t>(p + 0x30);
    report[1] = last;
    report[2] = flags;
    report[5] = count;
    return report;
}

// Includes both ends, like the 0..L and 6..L ranges of the messages, hence the + 1 on the end
// iterator.
Bytes Slice(const Bytes& report, std::size_t from, std::size_t to) {
    return Bytes(report.begin() + static_cast<long>(from),
                 report.begin() + static_cast<long>(to) + 1);
}

class Channel : public testing::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        OpenScanner(link);
    }
    void TearDown() override {
        // A test may already have closed the link; closing again does no harm, as CloseLink on a
        // closed link answers 1 and changes nothing.
        link.CloseLink();
        SimTest::TearDown();
    }

    // Runs ReadMessage with the capacity of read(); answers its result.
    std::int32_t Read() {
        // The length goes in as the capacity and comes out as the message size, so it must be set
        // again before each call. After a 0 it is still 1024, and Message() would then return the
        // whole buffer, not a message.
        length = 1024;
        return link.ReadMessage(message.data(), length);
    }
    Bytes Message() const { return Bytes(message.begin(), message.begin() + length); }

    HidLink link;
    std::array<std::uint8_t, 1024> message{};
    std::int32_t length = 0;
};

TEST_F(Channel, RawModeReadsOneReport) {
    Bytes report = Packet(4, 0, 0);
    // A non-zero id shows that raw mode hands over the header as well: L = 4 gives the five bytes
    // 0..4.
    report[0] = 0x11;
    world().arrivals = {sim::Report(report), sim::Report(Packet(9, 0, 0))};

    ASSERT_EQ(Read(), 1);

    EXPECT_EQ(Message(), Slice(report, 0, 4));
    EXPECT_EQ(world().readLengths, std::vector<std::uint32_t>{64})
        << "one read, of the input length";
    EXPECT_EQ(world().arrivals.size(), 1u) << "the next report stays with the device";
}

TEST_F(Channel, ReadsAreClearedBeforeEveryReport) {
    // A short report after a long one must not carry the long one's tail into the message.
    world().arrivals = {sim::Report(Packet(20, 0, 0)), sim::Report(Bytes{0, 20})};
    ASSERT_EQ(Read(), 1);
    ASSERT_EQ(Read(), 1);
    // The second report has two bytes but claims L = 20, so 21 are taken. Without the clearing,
    // positions 6..20 would still hold 0x36..0x44 from the first report.
    ASSERT_EQ(length, 21);
    EXPECT_TRUE(std::all_of(message.begin() + 2, message.begin() + 21,
                            [](std::uint8_t b) { return b == 0; }));
}

TEST_F(Channel, PacketModeJoinsFlaggedReportsAcrossUnflaggedOnes) {
    link.SetPacketMode(kPacketMode);
    const Bytes first = Packet(12, 0x40, 1);
    const Bytes last = Packet(8, 0x40, 0);
    world().arrivals = {sim::Report(first), sim::Report(Packet(30, 0x00, 0)), sim::Report(last)};

    ASSERT_EQ(Read(), 1);

    Bytes expected = Slice(first, 6, 12);
    const Bytes tail = Slice(last, 6, 8);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Message(), expected);
    // The unflagged report costs a read of its own, although it adds nothing to the 7 + 3 payload
    // bytes.
    EXPECT_EQ(world().readLengths.size(), 3u);
}

TEST_F(Channel, SilenceEndsTheReadAfterOneReadWait) {
    for (std::uint8_t mode : {kRawMode, kPacketMode}) {
        link.SetPacketMode(mode);
        world().log.clear();
        // The clock starts from zero for each mode, so that the 500 below is the cost of a single
        // call.
        world().clockMs = 0;
        length = 77;

        EXPECT_EQ(link.ReadMessage(message.data(), length), 0);

        EXPECT_EQ(length, 77) << "the caller's length is kept";
        EXPECT_EQ(world().clockMs, 500u) << "one read wait, and no pace after a silence";
        EXPECT_EQ(world().readLengths.size(), 1u);
        world().readLengths.clear();
    }
}

TEST_F(Channel, AModeChangeDuringAReadAppliesFromTheNextReport) {
    link.SetPacketMode(kPacketMode);
    const Bytes first = Packet(9, 0x40, 1);
    Bytes second = Packet(3, 0x00, 0);
    second[0] = 0x22;
    // The mode changes while the read waits for the second report.
    world().arrivals = {sim::Report(first),
                        sim::Report(second, 0, [this] { link.SetPacketMode(kRawMode); })};

    ASSERT_EQ(Read(), 1);

    // The second report is unflagged, yet taken whole: it was read in raw mode.
    Bytes expected = Slice(first, 6, 9);
    const Bytes raw = Slice(second, 0, 3);
    expected.insert(expected.end(), raw.begin(), raw.end());
    EXPECT_EQ(Message(), expected);
}

TEST_F(Channel, PacketModeWithOnlyUnflaggedReportsGivesNothing) {
    link.SetPacketMode(kPacketMode);
    world().arrivals = {sim::Report(Packet(10, 0, 0)), sim::Report(Packet(10, 0xBF, 0))};
    EXPECT_EQ(Read(), 0);
    // Two reads take the unflagged reports and a third meets the silence that ends the call.
    EXPECT_EQ(world().readLengths.size(), 3u);
}

TEST_F(Channel, ATimeOutAfterAPartialMessageReturnsWhatArrived) {
    link.SetPacketMode(kPacketMode);
    const Bytes first = Packet(15, 0x40, 3);
    world().arrivals = {sim::Report(first)};

    ASSERT_EQ(Read(), 1);

    EXPECT_EQ(Message(), Slice(first, 6, 15));
    // The first packet arrives at once; the 500 ms are the wait for the second, which its count of
    // 3 had announced.
    EXPECT_EQ(world().clockMs, 500u);
}

TEST_F(Channel, AReportLaterThanTheWaitComesWithTheNextRead) {
    // The first report comes 400 ms into a 500 ms wait. The second needs 700, so one read ends
    // empty and the one after it gets the report: giving up a read does not lose what comes later.
    world().arrivals = {sim::Report(Packet(3, 0, 0), 400), sim::Report(Packet(5, 0, 0), 700)};
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Read(), 0);
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(length, 6);
}

TEST_F(Channel, AFailedWaitEndsTheReadWithWhatArrivedBefore) {
    link.SetPacketMode(kPacketMode);
    const Bytes first = Packet(9, 0x40, 1);
    world().arrivals = {sim::Report(first), sim::FailedWait()};

    ASSERT_EQ(Read(), 1);

    EXPECT_EQ(Message(), Slice(first, 6, 9));
    EXPECT_EQ(world().readLengths.size(), 2u);
    // A failed wait with nothing gathered would be paced; here there are four bytes to return.
    EXPECT_EQ(world().clockMs, 0u) << "a message is given at once, without a pace";
}

TEST_F(Channel, AMessageLongerThanTheBufferIsReadToItsEndAndDropped) {
    link.SetPacketMode(kPacketMode);
    for (int i = 0; i < 8; ++i) world().arrivals.push_back(sim::Report(Packet(127, 0x40, 1, 128)));
    world().arrivals.push_back(sim::Report(Packet(127, 0x40, 1, 128)));
    // Two payload bytes, which would fit in the 48 left after eight packets (1024 - 976). They are
    // dropped all the same, because the ninth packet is already missing. If reading stopped at the
    // overflow instead, this tail would pass for the next message.
    world().arrivals.push_back(sim::Report(Packet(7, 0x40, 0, 128)));  // the tail
    const Bytes next = Packet(10, 0x40, 0, 128);
    world().arrivals.push_back(sim::Report(next));

    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(world().readLengths.size(), 10u) << "the tail is consumed with its message";

    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(Message(), Slice(next, 6, 10)) << "the next message starts clean";
}

TEST_F(Channel, ClosedOrUnlocatedLinksReadNothing) {
    // Closing keeps the device located, so this half covers a link with a device but no channel;
    // the half below covers one with no device at all.
    link.CloseLink();
    world().arrivals = {sim::Report(Packet(3, 0, 0))};
    EXPECT_EQ(Read(), 0);
    EXPECT_TRUE(world().readLengths.empty());
    EXPECT_EQ(world().arrivals.size(), 1u);

    world().interfaces.clear();
    ASSERT_FALSE(link.Locate(testing::kVendor, testing::kPage, testing::kScanner));
    // Locate asks the host to enumerate, so its entries have to go before the log can show that
    // the read asked nothing.
    world().log.clear();
    length = 55;
    EXPECT_EQ(link.ReadMessage(message.data(), length), 0);
    EXPECT_EQ(length, 55);
    EXPECT_TRUE(world().log.empty()) << "nothing is asked of the host: " << world().log.front();
}

TEST_F(Channel, EveryReadWaitsForTheHostsReadWait) {
    world().readWaitMs = 1500;
    // 1200 ms lies beyond the 500 ms that the other tests wait, so a fixed wait in the link would
    // miss this report.
    world().arrivals = {sim::Report(Packet(3, 0, 0), 1200)};
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(world().clockMs, 1200u) << "the report came within the host's longer wait";
    world().clockMs = 0;
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(world().clockMs, 1500u);
}

// A report that completes the read as its wait runs out (the host finds it after abandoning the
// read) is a report like any other: in packet mode the message goes on with it.
TEST_F(Channel, AReportThatCompletesInTheCancelsShadowIsTakenAndTheMessageGoesOn) {
    for (const std::uint8_t mode : {kRawMode, kPacketMode}) {
        SCOPED_TRACE(mode == kRawMode ? "raw" : "packet");
        link.SetPacketMode(mode);
        const Bytes first = Packet(8, 0x40, 2);
        const Bytes middle = Packet(9, 0x40, 1);
        const Bytes last = Packet(7, 0x40, 0);
        world().arrivals = {sim::Report(first), sim::ReportDuringCancel(middle), sim::Report(last)};

        Bytes expected;
        // In raw mode the flags and counts mean nothing, so the same three reports are three
        // messages of 9, 10 and 8 bytes. In packet mode they are one message of 3 + 4 + 2 bytes,
        // and dropping the middle report would leave a gap that the caller could not notice.
        if (mode == kRawMode) {
            for (const Bytes* report : {&first, &middle, &last}) {
                ASSERT_EQ(Read(), 1);
                EXPECT_EQ(Message(), Slice(*report, 0, (*report)[1]));
            }
        } else {
            ASSERT_EQ(Read(), 1);
            for (const Bytes* report : {&first, &middle, &last}) {
                const Bytes payload = Slice(*report, 6, (*report)[1]);
                expected.insert(expected.end(), payload.begin(), payload.end());
            }
            EXPECT_EQ(Message(), expected) << "one message, no packet missing from its middle";
        }
        EXPECT_EQ(Read(), 0) << "nothing is left over to pass for a message";
    }
}

TEST_F(Channel, WriteSendsIdZeroPayloadAndZerosForTheOutputLength) {
    // Opening over an open link would leave the first channels open, so the link is closed before
    // it is reopened with an output length of 9.
    link.CloseLink();
    OpenScanner(link, 64, 9);
    struct Case {
        Bytes payload;
        Bytes sent;
    };
    // The report sent is always 9 bytes: the id and up to 8 of payload. An empty payload still
    // sends a report, all zeros, and of the 12-byte payload the first 8 go out and the rest is
    // cut.
    const Case cases[] = {
        {{}, Bytes(9, 0)},
        {{'a', 'b', 'c'}, {0, 'a', 'b', 'c', 0, 0, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        world().written.clear();
        EXPECT_EQ(link.WriteReport(c.payload.data(), static_cast<std::uint32_t>(c.payload.size())),
                  1);
        ASSERT_EQ(world().written.size(), 1u);
        EXPECT_EQ(world().written[0], c.sent);
    }
}

TEST_F(Channel, WriteOfTheLargestPayloadFillsAFullReport) {
    link.CloseLink();
    OpenScanner(link, 64, 256);
    Bytes payload(255);
    // The values run from 1 to 255, so no payload byte can be mistaken for zero padding.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i + 1);

    ASSERT_EQ(link.WriteReport(payload.data(), 255), 1);

    // The id and 255 payload bytes make 256, the largest report.
    ASSERT_EQ(world().written[0].size(), 256u);
    EXPECT_EQ(world().written[0][0], 0);
    EXPECT_EQ(Slice(world().written[0], 1, 255), payload);
}

TEST_F(Channel, APayloadTooLongForTheReportIsRefusedWhole) {
    // One byte more than the 255 that fit behind the id in the largest report. Unlike a payload
    // longer than the device's output length, it is not cut but refused, before the host is
    // called.
    const Bytes payload(256, 0x41);
    EXPECT_EQ(link.WriteReport(payload.data(), 256), 0);
    EXPECT_TRUE(world().written.empty());
    EXPECT_TRUE(world().log.empty());
}

TEST_F(Channel, AWriteThatDoesNotCompleteFailsAndOnlyAFailedOneIsPaced) {
    const std::uint8_t payload[2] = {1, 2};
    for (bool hang : {true, false}) {
        SCOPED_TRACE(hang ? "ran out" : "failed");
        world().writesHang = hang;
        world().writeWaitFails = !hang;
        world().clockMs = 0;

        EXPECT_EQ(link.WriteReport(payload, 2), 0);

        // A failed write is paced on its wake, as a failed read is; one that ran out is not.
        EXPECT_EQ(world().clockMs, hang ? 6000u : 500u);
    }
}

// The same edge on a write: sent, so true; a caller that retried would send it twice.
TEST_F(Channel, AWriteThatCompletesInTheCancelsShadowAnswersTrue) {
    // The two settings work together: the write hangs until its wait runs out, then completes
    // while it is being cancelled.
    world().writesHang = true;
    world().writeCompletesDuringCancel = true;
    const std::uint8_t payload[2] = {5, 6};
    EXPECT_EQ(link.WriteReport(payload, 2), 1);
    ASSERT_EQ(world().written.size(), 1u);
    EXPECT_EQ(Slice(world().written[0], 0, 2), (Bytes{0, 5, 6}));
}

TEST_F(Channel, WriteWithoutAChannelOrDeviceSendsNothing) {
    const std::uint8_t payload[1] = {1};
    // The device is still located here, so it is the missing channel that stops the write; after
    // the failed Locate below, it is the missing device.
    link.CloseLink();
    world().log.clear();
    EXPECT_EQ(link.WriteReport(payload, 1), 0);
    EXPECT_TRUE(world().log.empty()) << world().log.front();

    world().interfaces.clear();
    ASSERT_FALSE(link.Locate(testing::kVendor, testing::kPage, testing::kScanner));
    world().log.clear();
    EXPECT_EQ(link.WriteReport(payload, 1), 0);
    EXPECT_TRUE(world().log.empty()) << "nothing is asked of the host when nothing is located";
    EXPECT_TRUE(world().written.empty());
}

}  // namespace
}  // namespace dalvex

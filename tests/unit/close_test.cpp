// CloseLink from another thread while a read and a write wait. The sim host blocks their waits in
// real time, so only a wake ends them early; its violations catch an event closed during a Wait
// or a channel closed with an operation pending. Under ThreadSanitizer this is the race check.
#include <chrono>
#include <random>
#include <thread>

#include "sim_fixture.h"

namespace dalvex {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Far below the 500 ms read wait and the 6000 ms write wait: a Close that failed to wake a wait
// cannot pass, whatever the load on the machine.
constexpr auto kPrompt = std::chrono::milliseconds(250);
constexpr int kCycles = 200;
// Half the Closes come within the first moments of the calls, where they race with the start.
constexpr int kMaxDelayUs = 8000;
constexpr int kMaxEarlyDelayUs = 300;

std::int64_t Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

Bytes RawReport(std::uint8_t marker) {
    Bytes report(64, 0);
    report[0] = marker;
    report[1] = 1;  // last byte index: the message is bytes 0 and 1
    return report;
}

struct Case {
    const char* name;
    bool reader;
    bool writer;
    bool partialMessage;  // a packet of an unfinished message arrives before the silence
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class CloseFromAnyThread : public testing::SimTest, public ::testing::WithParamInterface<Case> {
protected:
    void Reopen() {
        ASSERT_EQ(link.Locate(testing::kVendor, testing::kPage, testing::kScanner), 1);
        ASSERT_EQ(link.OpenLocated(), HidLink::Opening::Opened);
    }

    HidLink link;
};

TEST_P(CloseFromAnyThread, WakesTheWaitsAndTheReopenedLinkReadsTheNextReport) {
    const Case& c = GetParam();
    OpenScanner(link);
    link.SetPacketMode(c.partialMessage ? kPacketMode : kRawMode);
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delayUs(0, kMaxDelayUs);
    std::uniform_int_distribution<int> earlyDelayUs(0, kMaxEarlyDelayUs);

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        world().realTime = true;
        world().writesHang = true;
        if (c.partialMessage) {
            Bytes packet = RawReport(0x20);
            packet[2] = 0x40;  // flagged, 3 more to come
            packet[5] = 3;
            world().arrivals = {sim::Report(packet)};
        }

        std::int32_t readResult = -1;
        std::int32_t readLength = 1024;
        std::int32_t writeResult = -1;
        Clock::time_point readDone;
        Clock::time_point writeDone;
        std::thread reader;
        std::thread writer;
        if (c.reader) {
            reader = std::thread([&] {
                std::uint8_t message[1024];
                readResult = link.ReadMessage(message, readLength);
                readDone = Clock::now();
            });
        }
        if (c.writer) {
            writer = std::thread([&] {
                const std::uint8_t payload[] = {1, 2, 3};
                writeResult = link.WriteReport(payload, sizeof payload);
                writeDone = Clock::now();
            });
        }
        const int delay = cycle % 2 == 0 ? earlyDelayUs(random) : delayUs(random);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        const Clock::time_point closeAt = Clock::now();
        EXPECT_EQ(link.CloseLink(), 1);
        const Clock::time_point closed = Clock::now();
        if (c.reader) reader.join();
        if (c.writer) writer.join();

        EXPECT_LT(closed - closeAt, kPrompt) << Ms(closed - closeAt) << " ms in Close";
        if (c.reader) {
            EXPECT_EQ(readResult, 0);
            EXPECT_EQ(readLength, 1024);
            EXPECT_LT(readDone - closeAt, kPrompt) << Ms(readDone - closeAt) << " ms";
        }
        if (c.writer) {
            EXPECT_EQ(writeResult, 0);
            EXPECT_LT(writeDone - closeAt, kPrompt) << Ms(writeDone - closeAt) << " ms";
        }
        ASSERT_TRUE(world().violations.empty()) << world().violations.front();
        ASSERT_EQ(world().channels, 0);
        ASSERT_EQ(world().events, 0);

        // No stale state: the reopened link reads the next report and writes.
        world().realTime = false;
        world().writesHang = false;
        link.SetPacketMode(kRawMode);
        Reopen();
        const std::uint8_t marker = static_cast<std::uint8_t>(cycle);
        world().arrivals = {sim::Report(RawReport(marker))};
        std::uint8_t message[1024];
        std::int32_t length = 1024;
        ASSERT_EQ(link.ReadMessage(message, length), 1);
        ASSERT_EQ(length, 2);
        EXPECT_EQ(message[0], marker);
        const std::uint8_t payload[] = {4};
        EXPECT_EQ(link.WriteReport(payload, 1), 1);
        link.SetPacketMode(c.partialMessage ? kPacketMode : kRawMode);
        world().log.clear();
        world().written.clear();
    }
    link.CloseLink();
}

INSTANTIATE_TEST_SUITE_P(Table, CloseFromAnyThread,
                         ::testing::Values(Case{"Reader", true, false, false},
                                           Case{"ReaderWithAPartialMessage", true, false, true},
                                           Case{"HangingWriter", false, true, false},
                                           Case{"ReaderAndWriterTogether", true, true, false}),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.name);
                         });

class SerialisedClose : public testing::SimTest {};

// A caller that serialises as before sees the same host calls as before: no wake.
TEST_F(SerialisedClose, WakesNothingWhenNoReadOrWriteIsInProgress) {
    HidLink link;
    OpenScanner(link);
    world().arrivals = {sim::Report(RawReport(7))};
    std::uint8_t message[1024];
    std::int32_t length = 1024;
    ASSERT_EQ(link.ReadMessage(message, length), 1);
    const std::uint8_t payload[] = {1};
    ASSERT_EQ(link.WriteReport(payload, 1), 1);

    link.CloseLink();

    EXPECT_FALSE(sim::Logged("WakeWait"));
    EXPECT_EQ(world().events, 0);
}

}  // namespace
}  // namespace dalvex

// CloseLink from another thread while a read and a write wait. The sim host blocks their waits in
// real time, so only a wake ends them early; its violations catch an event closed during a Wait
// or a channel closed with an operation pending. Under ThreadSanitizer this is the race check.
#include <time.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "admission.h"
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
        ASSERT_EQ(world().wakes, 0);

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

    EXPECT_FALSE(sim::Logged("SetWake"));
    EXPECT_EQ(world().wakes, 0);
}

// A read or write on a link whose device is gone, and two of them at once on one side: each
// case starts its call on another thread once the link is open, waits until the host shows the
// call began to wait in `operation`, and then acts.
class OnAnotherThread : public testing::SimTest {
protected:
    // Waits (up to 5 s) until a call of `operation` has begun to wait.
    static bool Reached(const std::string& operation) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (sim::Begun(operation) == 0) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::int32_t Read() {
        std::uint8_t message[1024];
        std::int32_t length = 1024;
        return link.ReadMessage(message, length);
    }
    std::int32_t Write() {
        const std::uint8_t payload[] = {1, 2};
        return link.WriteReport(payload, sizeof payload);
    }

    HidLink link;
};

// Without a pace, a service's read loop would spin a core until it calls Close.
TEST_F(OnAnotherThread, AReadOnAGoneDeviceWaitsOnTheWakeAloneAndCloseEndsItAtOnce) {
    OpenScanner(link);
    world().realTime = true;
    world().readStartFails = true;
    std::int32_t result = -1;
    Clock::time_point done;
    std::thread reader([&] {
        result = Read();
        done = Clock::now();
    });
    const bool paced = Reached("WaitForWake");
    const Clock::time_point closeAt = Clock::now();
    link.CloseLink();
    reader.join();
    EXPECT_TRUE(paced) << "the failed read returned without waiting";
    EXPECT_EQ(result, 0);
    EXPECT_LT(done - closeAt, kPrompt) << Ms(done - closeAt) << " ms";
}

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A cancellation that takes its time (a driver's, or a write held inside the kernel) must not
// make Close spin a core while it waits for the reader to leave.
TEST_F(OnAnotherThread, CloseWaitsForASlowCancellationWithoutSpinning) {
    // Measured on the second Close: under an emulator (qemu-user on the ARM builds) code is
    // translated on the thread that first runs it, and that counts as the thread's CPU time.
    for (const int cancelDelayMs : {50, 600}) {
        SCOPED_TRACE(std::to_string(cancelDelayMs) + " ms cancellation");
        sim::Reset();
        OpenScanner(link);
        world().realTime = true;
        world().cancelDelayMs = cancelDelayMs;
        std::thread reader([&] { Read(); });
        // Waiting: Close wakes it, and the host's cancellation of the read takes its time.
        ASSERT_TRUE(Reached("ReadReport"));
        const auto cpuBefore = ThreadCpuTime();
        const Clock::time_point closeAt = Clock::now();
        link.CloseLink();
        const auto wall = Clock::now() - closeAt;
        const auto cpu = ThreadCpuTime() - cpuBefore;
        reader.join();
        EXPECT_GE(wall, std::chrono::milliseconds(cancelDelayMs))
            << "Close returned before the reader left";
        if (cancelDelayMs < 600) continue;
        EXPECT_LT(cpu, std::chrono::milliseconds(30))
            << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count() << " ms of CPU in "
            << Ms(wall) << " ms of waiting";
    }
}

// The side has one buffer, one record and one event: a second read or write while the first
// waits is refused at once instead of sharing them.
TEST_F(OnAnotherThread, ASecondReadOrWriteWhileTheFirstWaitsIsRefusedAtOnce) {
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        sim::Reset();
        OpenScanner(link);
        world().realTime = true;
        world().writesHang = true;
        std::thread first([&] { write ? Write() : Read(); });
        ASSERT_TRUE(Reached(write ? "WriteReport" : "ReadReport"));

        const Clock::time_point start = Clock::now();
        EXPECT_EQ(write ? Write() : Read(), 0);
        EXPECT_LT(Clock::now() - start, kPrompt);
        EXPECT_EQ(sim::Begun(write ? "WriteReport" : "ReadReport"), 1);

        link.CloseLink();
        first.join();
        EXPECT_TRUE(world().violations.empty()) << world().violations.front();
    }
}

// Services do call Close from two threads (a reader that gives up and the application's close()).
// The second Close waits for the first and answers 1; no channel or wake is released twice (the
// host records a second close of either as a violation), and none is left open.
TEST_F(OnAnotherThread, TwoClosesAtOnceWhileAReadAndAWriteWaitReleaseEverythingOnce) {
    OpenScanner(link);
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> delayUs(0, 2000);
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        world().realTime = true;
        world().writesHang = true;
        std::int32_t readResult = -1;
        std::int32_t writeResult = -1;
        std::thread reader([&] { readResult = Read(); });
        std::thread writer([&] { writeResult = Write(); });
        if (cycle % 2 == 0) {
            ASSERT_TRUE(Reached("ReadReport"));
            ASSERT_TRUE(Reached("WriteReport"));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        std::atomic<int> closed{0};
        std::thread otherCloser([&] { closed += link.CloseLink(); });
        closed += link.CloseLink();
        otherCloser.join();
        reader.join();
        writer.join();

        EXPECT_EQ(closed.load(), 2) << "each Close answers 1";
        EXPECT_EQ(readResult, 0);
        EXPECT_EQ(writeResult, 0);
        ASSERT_TRUE(world().violations.empty()) << world().violations.front();
        ASSERT_EQ(world().channels, 0);
        ASSERT_EQ(world().wakes, 0);
        EXPECT_EQ(link.held().read, host::kNoChannel);
        EXPECT_EQ(link.held().readWake, nullptr);

        world().realTime = false;
        world().writesHang = false;
        ASSERT_EQ(link.OpenLocated(), HidLink::Opening::Opened);
        world().log.clear();
        world().written.clear();
        world().readLengths.clear();
    }
    link.CloseLink();
}

// A read (write) is refused only while another is really inside: a refused one leaves no trace
// that could refuse the next. R1 admitted, R2 refused, R1 leaves, R3 must be admitted.
TEST(Admission, ARefusalHappensOnlyWhileAnotherIsInside) {
    std::atomic<std::int32_t> reading{0};
    std::optional<Admission> first(std::in_place, reading);
    ASSERT_TRUE(first->admitted());
    {
        std::optional<Admission> second(std::in_place, reading);
        EXPECT_FALSE(second->admitted()) << "the first is inside";
        first.reset();  // the first leaves while the refused second has not yet returned
        const Admission third(reading);
        EXPECT_TRUE(third.admitted()) << "no read is inside, yet the third was refused";
    }
    EXPECT_EQ(reading.load(), 0);
}

// Many threads at once: never two inside, and once all are out, the next is admitted.
TEST(Admission, NeverAdmitsTwoAndLeavesNoTraceUnderContention) {
    std::atomic<std::int32_t> reading{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                const Admission admission(reading);
                if (!admission.admitted()) continue;
                if (inside.fetch_add(1) != 0) overlapped = true;
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_TRUE(Admission(reading).admitted());
    EXPECT_EQ(reading.load(), 0);
}

}  // namespace
}  // namespace dalvex

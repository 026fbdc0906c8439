/*
 * Checks how AppendReport turns one input report into message bytes, first one report at a time
 * from a table, then over sequences. Byte 1 of a report is the index L of its last byte and byte 5
 * the count of reports to come, both read as signed; bit 0x40 of byte 2 flags a packet. Raw mode
 * takes positions 0..L and is complete after one report, while packet mode appends positions 6..L
 * of flagged reports until a count of zero or less. The caller owns the running length, which a
 * report that does not fit leaves unchanged.
 */
#include "message_assembly.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace dalvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The buffer holds 256 zeroed bytes, so the largest signed index, 127, stays well inside it.
struct Report {
    std::uint8_t buffer[256] = {};
};

// A report whose byte p holds p + 0xA0 (wrapping), so that every copied position is recognisable,
// with the given header bytes.
Report Numbered(std::uint8_t id, std::uint8_t last, std::uint8_t flags, std::uint8_t count) {
    Report r;
    // Position 6 holds 0xA6 and position 96 wraps to 0. The pattern must be laid down before the
    // header bytes, which it would otherwise overwrite.
    for (int p = 0; p < 256; ++p) r.buffer[p] = static_cast<std::uint8_t>(p + 0xA0);
    r.buffer[0] = id;
    r.buffer[1] = last;
    r.buffer[2] = flags;
    r.buffer[5] = count;
    return r;
}

// Both ends are included: 6..10 gives five bytes. A range with from > to, such as 0..-1, gives
// none, which is how the table says that nothing is appended.
Bytes Positions(const Report& r, int from, int to) {
    Bytes out;
    for (int p = from; p <= to; ++p) out.push_back(r.buffer[p]);
    return out;
}

struct Case {
    std::string name;
    std::uint8_t mode;
    // The raw byte as it stands in the report: 0xFF means an index of -1.
    std::uint8_t last;
    std::uint8_t flags;
    std::uint8_t count;
    bool taken;
    bool complete;
    int from;  // positions appended, from..to; none when from > to
    int to;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class OneReport : public ::testing::TestWithParam<Case> {};

TEST_P(OneReport, TakesTheRightBytes) {
    const Case& c = GetParam();
    const Report report = Numbered(0x07, c.last, c.flags, c.count);
    std::array<std::uint8_t, 1024> message{};
    // The filler shows a write past the end: the byte just after the message must still be 0xEE.
    // The longest row appends 128 bytes, so that byte lies within the array.
    message.fill(0xEE);
    std::int32_t length = 0;

    const AppendResult result = AppendReport(report.buffer, c.mode, message.data(), 1024, length);

    EXPECT_EQ(result.taken, c.taken);
    EXPECT_EQ(result.complete, c.complete);
    EXPECT_FALSE(result.overflow);
    const Bytes expected = Positions(report, c.from, c.to);
    // This has to be an ASSERT, because the next lines use length to build iterators and an index.
    ASSERT_EQ(length, static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(Bytes(message.begin(), message.begin() + length), expected);
    EXPECT_EQ(message[static_cast<std::size_t>(length)], 0xEE) << "wrote past the message";
}

// A negative L takes no bytes but does not change the other answers: raw 0xFF (-1) is still taken
// and complete, and packet 0xFD (-3) with count 4 is taken with more to come. Flags 0xBF have each
// bit set except 0x40, so that report is skipped. L = 127 in packet mode gives 127 - 6 + 1 = 122
// bytes. The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Modes, OneReport,
    ::testing::Values(
        // raw mode: positions 0..L, header included, flags and count ignored
        Case{"RawL0IsTheIdAlone", kRawMode, 0, 0, 0, true, true, 0, 0},
        Case{"RawL1", kRawMode, 1, 0, 0, true, true, 0, 1},
        Case{"RawL127", kRawMode, 127, 0, 0, true, true, 0, 127},
        // around the 16-byte blocks of the copy
        Case{"RawL14Takes15", kRawMode, 14, 0, 0, true, true, 0, 14},
        Case{"RawL15TakesOneBlock", kRawMode, 15, 0, 0, true, true, 0, 15},
        Case{"RawL16TakesABlockAndOne", kRawMode, 16, 0, 0, true, true, 0, 16},
        Case{"RawL31TakesTwoBlocks", kRawMode, 31, 0, 0, true, true, 0, 31},
        Case{"RawL33TakesTwoBlocksAndTwo", kRawMode, 33, 0, 0, true, true, 0, 33},
        Case{"RawMinus1TakesNothing", kRawMode, 0xFF, 0, 0, true, true, 0, -1},
        Case{"RawMinus128TakesNothing", kRawMode, 0x80, 0, 0, true, true, 0, -1},
        Case{"RawIgnoresFlagAndCount", kRawMode, 9, 0x00, 5, true, true, 0, 9},
        // packet mode: positions 6..L of flagged reports only
        Case{"PacketUnflaggedNotTaken", kPacketMode, 20, 0xBF, 0, false, false, 0, -1},
        Case{"PacketLastPacket", kPacketMode, 10, 0x40, 0, true, true, 6, 10},
        Case{"PacketOtherFlagBitsIgnored", kPacketMode, 10, 0xFF, 0, true, true, 6, 10},
        Case{"PacketMoreToCome", kPacketMode, 10, 0x40, 3, true, false, 6, 10},
        Case{"PacketCount127MoreToCome", kPacketMode, 10, 0x40, 127, true, false, 6, 10},
        Case{"PacketCountMinus1IsLast", kPacketMode, 10, 0x40, 0xFF, true, true, 6, 10},
        Case{"PacketCountMinus128IsLast", kPacketMode, 10, 0x40, 0x80, true, true, 6, 10},
        Case{"PacketL5TakesNothing", kPacketMode, 5, 0x40, 0, true, true, 0, -1},
        Case{"PacketNegativeLTakesNothing", kPacketMode, 0xFD, 0x40, 4, true, false, 0, -1},
        Case{"PacketL127Takes122", kPacketMode, 127, 0x40, 0, true, true, 6, 127},
        Case{"PacketL6TakesOne", kPacketMode, 6, 0x40, 0, true, true, 6, 6}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// Feeds reports in order the way the channel does, stopping at the first complete one.
struct Outcome {
    std::int32_t length = 0;
    // Counts skipped reports too, not just those that added bytes.
    int reportsUsed = 0;
    bool overflow = false;
    bool complete = false;
};

Outcome Feed(std::uint8_t mode, const std::vector<Report>& reports, std::uint8_t* message,
             std::int32_t capacity) {
    Outcome run;
    for (const Report& r : reports) {
        ++run.reportsUsed;
        const AppendResult result = AppendReport(r.buffer, mode, message, capacity, run.length);
        // Overflow is kept once seen, since feeding goes on to the last packet and a later,
        // shorter one might fit.
        run.overflow = run.overflow || result.overflow;
        if (result.complete) {
            run.complete = true;
            break;
        }
    }
    return run;
}

TEST(MessageAssembly, PacketsJoinInOrderAndSkipUnflaggedReports) {
    const Report first = Numbered(0, 10, 0x40, 2);
    // Its count of 0 would end the message if the report were flagged; unflagged, it neither adds
    // bytes nor ends anything.
    const Report stray = Numbered(0, 30, 0x00, 0);
    const Report second = Numbered(0, 8, 0x40, 1);
    const Report third = Numbered(0, 6, 0x40, 0);
    std::array<std::uint8_t, 1024> message{};

    const Outcome run = Feed(kPacketMode, {first, stray, second, third}, message.data(), 1024);

    Bytes expected = Positions(first, 6, 10);
    for (std::uint8_t b : Positions(second, 6, 8)) expected.push_back(b);
    expected.push_back(third.buffer[6]);
    // 6..10, 6..8 and 6..6 give 5 + 3 + 1 bytes.
    ASSERT_EQ(run.length, 9);
    EXPECT_TRUE(run.complete);
    EXPECT_EQ(run.reportsUsed, 4);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + run.length), expected);
}

TEST(MessageAssembly, EightFullPacketsFitTheReadBufferAndANinthOverflows) {
    // Each packet carries 122 bytes, so eight make 976, and a ninth would need 1098 of the 1024.
    // All announce more to come except the last, whose count is set to 0 below.
    std::vector<Report> reports(9, Numbered(0, 127, 0x40, 1));
    reports.back().buffer[5] = 0;
    // The 16 bytes beyond the stated capacity are a guard zone that must keep its filler.
    std::array<std::uint8_t, 1024 + 16> guarded{};
    guarded.fill(0xEE);

    const Outcome run = Feed(kPacketMode, reports, guarded.data(), 1024);

    EXPECT_TRUE(run.overflow);
    EXPECT_TRUE(run.complete) << "the message is still read to its last packet";
    EXPECT_EQ(run.length, 8 * 122) << "nothing of the ninth packet is stored";
    for (std::size_t i = 1024; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xEE) << i;
}

TEST(MessageAssembly, AMessageThatFillsTheCapacityExactlyIsKept) {
    const Report packet = Numbered(0, 15, 0x40, 0);  // 10 payload bytes
    std::array<std::uint8_t, 10> message{};
    std::int32_t length = 0;

    const AppendResult result =
        AppendReport(packet.buffer, kPacketMode, message.data(), 10, length);

    // Positions 6..15 are exactly 10 bytes: reaching the capacity is not an overflow, passing it
    // is.
    EXPECT_FALSE(result.overflow);
    EXPECT_EQ(length, 10);
}

TEST(MessageAssembly, OverflowStoresNothingButStillTellsTakenAndComplete) {
    for (std::uint8_t mode : {kRawMode, kPacketMode}) {
        const Report report = Numbered(0, 20, 0x40, 0);
        std::array<std::uint8_t, 8> message{};
        message.fill(0xEE);
        // With 3 bytes already stored and room for 8, raw mode would need 3 + 21 and packet mode 3
        // + 15. Neither is cut to the 5 bytes left: the report is dropped whole and the length
        // stays 3.
        std::int32_t length = 3;

        const AppendResult result = AppendReport(report.buffer, mode, message.data(), 8, length);

        EXPECT_TRUE(result.taken);
        EXPECT_TRUE(result.complete);
        EXPECT_TRUE(result.overflow);
        EXPECT_EQ(length, 3);
        for (std::uint8_t b : message) EXPECT_EQ(b, 0xEE);
    }
}

TEST(MessageAssembly, RawReportBeyondTheDeviceLengthTakesTheClearedBytes) {
    // A 9-byte device claiming L = 20: positions 9..20 come from the cleared buffer.
    Report report;
    // The device's own bytes are 1 to 9, none of them zero, so they cannot be confused with the
    // cleared tail.
    for (int p = 0; p < 9; ++p) report.buffer[p] = static_cast<std::uint8_t>(p + 1);
    report.buffer[1] = 20;
    std::array<std::uint8_t, 1024> message{};
    std::int32_t length = 0;

    AppendReport(report.buffer, kRawMode, message.data(), 1024, length);

    ASSERT_EQ(length, 21);
    for (int p = 9; p <= 20; ++p) EXPECT_EQ(message[static_cast<std::size_t>(p)], 0) << p;
}

}  // namespace
}  // namespace dalvex

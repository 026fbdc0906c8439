// Every platform operation failing, at each point the core calls it: what the caller is told, the
// state the link is left in, and that nothing stays open. The rules behind each row are tested one
// by one in discovery_test, hid_link_test and report_channel_test; here each fault runs through a
// whole Open, read, write, Close and a clean reopen.
#include <functional>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace dalvex {
namespace {

using testing::Device;
using testing::kPage;
using testing::kScanner;
using testing::kVendor;
using Bytes = std::vector<std::uint8_t>;

// A raw report of 64 bytes whose message is its first five bytes.
Bytes RawReport(std::uint8_t tag) {
    return Bytes{0, 4, tag, tag, tag};
}

// A flagged packet with `more` reports to come and the payload bytes tag, tag + 1.
Bytes Packet(std::uint8_t more, std::uint8_t tag) {
    return Bytes{0, 7, 0x40, 0, 0, more, tag, static_cast<std::uint8_t>(tag + 1)};
}

class Faults : public testing::SimTest {
protected:
    void TearDown() override {
        link.CloseLink();
        ExpectNothingOpen();
        SimTest::TearDown();
    }

    void ExpectNothingOpen() {
        EXPECT_EQ(world().sets, 0) << "enumeration not ended";
        EXPECT_EQ(world().details, 0) << "detail not freed";
        EXPECT_EQ(world().queryHandles, 0) << "query handle not closed";
        EXPECT_EQ(world().preparsed, 0) << "preparsed data not freed";
        EXPECT_EQ(world().channels, 0) << "channel not closed";
        EXPECT_EQ(world().wakes, 0) << "wake not closed";
    }

    // Open as the JNI method does: locate, then open what was located.
    bool Open() {
        return link.Locate(kVendor, kPage, kScanner) == 1 &&
               link.OpenLocated() != HidLink::Opening::NotLocated;
    }

    std::int32_t Read() {
        length = 1024;
        return link.ReadMessage(message, length);
    }
    Bytes Message() const { return Bytes(message, message + length); }

    std::int32_t Write() {
        const std::uint8_t payload[3] = {7, 8, 9};
        return link.WriteReport(payload, 3);
    }

    HidLink link;
    std::uint8_t message[1024] = {};
    std::int32_t length = 0;
};

// ---------------------------------------------------------------------------------------------
// An I/O that completes with an error is not a report.

TEST_F(Faults, AReadThatCompletesWithAnErrorGivesNoMessageInRawMode) {
    world().interfaces = {Device("/sim/scanner")};
    ASSERT_TRUE(Open());
    // What a driver may leave in the buffer must not pass for a report.
    world().arrivals = {sim::ErrorCompletion({0x55, 4, 1, 2, 3}), sim::Report(RawReport(0x21))};

    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(length, 1024) << "the caller's length is left alone";
    EXPECT_EQ(world().clockMs, 500u) << "the error ends the read, whose wait is paced on the wake";
    EXPECT_EQ(world().arrivals.size(), 1u) << "the failed read took its report and no other";

    ASSERT_EQ(Read(), 1) << "the next report is read as usual";
    EXPECT_EQ(Message(), RawReport(0x21));
}

TEST_F(Faults, AReadThatCompletesWithAnErrorMidMessageEndsItWithWhatArrivedBefore) {
    world().interfaces = {Device("/sim/scanner")};
    ASSERT_TRUE(Open());
    link.SetPacketMode(kPacketMode);
    // As after a silent wait: the packets gathered so far are the message, the failed one adds
    // nothing, and the next read starts a new message.
    world().arrivals = {sim::Report(Packet(2, 0x10)), sim::Report(Packet(1, 0x20)),
                        sim::ErrorCompletion(Packet(0, 0x66)), sim::Report(Packet(0, 0x30))};

    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(Message(), (Bytes{0x10, 0x11, 0x20, 0x21}));

    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(Message(), (Bytes{0x30, 0x31}));
}

TEST_F(Faults, AWriteThatCompletesWithAnErrorIsNotSent) {
    world().interfaces = {Device("/sim/scanner")};
    ASSERT_TRUE(Open());
    world().writeCompletesWithError = true;
    EXPECT_EQ(Write(), 0);
    EXPECT_EQ(world().clockMs, 500u);
    EXPECT_TRUE(world().written.empty());

    world().writeCompletesWithError = false;
    EXPECT_EQ(Write(), 1);
}

TEST_F(Faults, AReadOrWriteThatCannotStartFailsAtOnceAndTheNextOneWorks) {
    world().interfaces = {Device("/sim/scanner")};
    ASSERT_TRUE(Open());
    world().readStartFails = true;
    world().writeStartFails = true;
    world().arrivals = {sim::Report(RawReport(0x21))};

    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(Write(), 0);
    EXPECT_EQ(world().clockMs, 1000u) << "each waits out the read wait on its wake, no more";
    EXPECT_TRUE(world().written.empty());
    EXPECT_EQ(world().arrivals.size(), 1u) << "no report was consumed";

    world().readStartFails = false;
    world().writeStartFails = false;
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(Message(), RawReport(0x21));
    EXPECT_EQ(Write(), 1);
    EXPECT_EQ(world().written.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The table.

struct Fault {
    const char* name;
    std::function<void(sim::World&)> inject;  // on a world with /sim/first and /sim/second
    bool opened;                              // Open answers true
    const char* path;                         // the device located, when opened
    std::int32_t read;                        // a report is waiting
    std::int32_t write;
    bool readWaitPaid;  // the read cost a full wait: nothing could signal it
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

// Faults that last: every call of the operation fails. Single failing calls are in the next table.
std::vector<Fault> FaultTable() {
    return {
        {"enumeration", [](sim::World& w) { w.enumerationFails = true; }, false, "", 0, 0, false},
        {"every_interface_query",
         [](sim::World& w) {
             for (sim::Interface& device : w.interfaces) device.openFails = true;
         },
         false, "", 0, 0, false},
        {"every_wake_creation", [](sim::World& w) { w.wakeCreationFails = true; }, true,
         "/sim/first", 0, 0, false},
        {"write_hangs", [](sim::World& w) { w.writesHang = true; }, true, "/sim/first", 1, 0,
         false},
        {"no_report", [](sim::World& w) { w.arrivals.clear(); }, true, "/sim/first", 0, 1, true},
    };
}

class FaultRow : public Faults, public ::testing::WithParamInterface<Fault> {};

TEST_P(FaultRow, GivesItsDocumentedResultLeavesTheLinkInItsStateAndLeaksNothing) {
    const Fault& fault = GetParam();
    world().interfaces = {Device("/sim/first"), Device("/sim/second")};
    world().arrivals = {sim::Report(RawReport(0x21))};
    fault.inject(world());

    ASSERT_EQ(Open(), fault.opened);
    EXPECT_EQ(link.located(), fault.opened);
    if (fault.opened) {
        EXPECT_STREQ(link.path(), fault.path);
    }
    EXPECT_EQ(world().sets + world().details + world().queryHandles + world().preparsed, 0)
        << "discovery keeps nothing";

    const std::uint64_t clockBefore = world().clockMs;
    EXPECT_EQ(Read(), fault.read);
    if (fault.read == 1) {
        EXPECT_EQ(Message(), RawReport(0x21));
    } else {
        EXPECT_EQ(length, 1024) << "the caller's length is left alone";
    }
    EXPECT_EQ(world().clockMs - clockBefore, fault.readWaitPaid ? 500u : 0u);
    EXPECT_EQ(Write(), fault.write);

    // Close leaves Located (or Idle) with every channel and wake released.
    EXPECT_EQ(link.CloseLink(), 1);
    EXPECT_EQ(link.held().read, host::kNoChannel);
    EXPECT_EQ(link.held().write, host::kNoChannel);
    EXPECT_EQ(link.held().readWake, nullptr);
    EXPECT_EQ(link.held().writeWake, nullptr);
    EXPECT_EQ(link.located(), fault.opened);
    ExpectNothingOpen();

    // With the fault gone, the same link opens and exchanges as if it had never happened.
    const std::vector<std::string> violations = world().violations;
    sim::Reset();
    world().violations = violations;
    world().interfaces = {Device("/sim/first"), Device("/sim/second")};
    world().arrivals = {sim::Report(RawReport(0x31))};
    ASSERT_TRUE(Open());
    EXPECT_STREQ(link.path(), "/sim/first");
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(Message(), RawReport(0x31));
    EXPECT_EQ(Write(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultRow, ::testing::ValuesIn(FaultTable()),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// One call failing, at every point an operation is called in Open, IsDeviceExist, read, write and
// Close on two matching interfaces: call 1 of a discovery operation is Open's, on the first
// interface, call 2 is IsDeviceExist's; on the channel side call 1 is the read's, call 2 the
// write's.

struct FailedCall {
    const char* operation;
    int call;
    bool opened;
    const char* path;
    bool present;  // IsDeviceExist
    std::int32_t read;
    std::int32_t write;
};

void PrintTo(const FailedCall& row, std::ostream* out) {
    *out << row.operation << row.call;
}

constexpr const char* kFirst = "/sim/first";
constexpr const char* kSecond = "/sim/second";

const FailedCall kFailedCalls[] = {
    {"BeginEnumeration", 1, false, "", true, 0, 0},
    {"BeginEnumeration", 2, true, kFirst, false, 1, 1},
    // A failed step on the first interface passes it over; a failed walk ends the search.
    {"EnumerateInterface", 1, false, "", true, 0, 0},
    {"EnumerateInterface", 2, true, kFirst, false, 1, 1},
    {"GetInterfaceDetail", 1, true, kSecond, true, 1, 1},
    {"GetInterfaceDetail", 2, true, kFirst, true, 1, 1},
    {"OpenForQuery", 1, true, kSecond, true, 1, 1},
    {"OpenForQuery", 2, true, kFirst, true, 1, 1},
    {"GetAttributes", 1, true, kSecond, true, 1, 1},
    {"GetAttributes", 2, true, kFirst, true, 1, 1},
    {"GetPreparsedData", 1, true, kSecond, true, 1, 1},
    {"GetPreparsedData", 2, true, kFirst, true, 1, 1},
    {"GetCaps", 1, true, kSecond, true, 1, 1},
    {"GetCaps", 2, true, kFirst, true, 1, 1},
    // Open answers true whatever its channels and wakes became; the half without fails.
    {"OpenChannel", 1, true, kFirst, true, 0, 1},
    {"OpenChannel", 2, true, kFirst, true, 1, 0},
    {"CreateWake", 1, true, kFirst, true, 0, 1},
    {"CreateWake", 2, true, kFirst, true, 1, 0},
    {"ReadReport", 1, true, kFirst, true, 0, 1},
    {"WriteReport", 1, true, kFirst, true, 1, 0},
    {"Completion", 1, true, kFirst, true, 0, 1},
    {"Completion", 2, true, kFirst, true, 1, 0},
};

class FailedCallRow : public Faults, public ::testing::WithParamInterface<FailedCall> {};

TEST_P(FailedCallRow, GivesItsDocumentedResultAndLeaksNothing) {
    const FailedCall& row = GetParam();
    world().interfaces = {Device(kFirst), Device(kSecond)};
    world().arrivals = {sim::Report(RawReport(0x21))};
    world().failOperation = row.operation;
    world().failCall = row.call;

    ASSERT_EQ(Open(), row.opened);
    const std::string operation = row.operation;
    if (row.opened) {
        EXPECT_STREQ(link.path(), row.path);
        EXPECT_EQ(link.held().read == host::kNoChannel,
                  operation == "OpenChannel" && row.call == 1);
        EXPECT_EQ(link.held().write == host::kNoChannel,
                  operation == "OpenChannel" && row.call == 2);
        const bool wakeFailed = operation == "CreateWake";
        EXPECT_EQ(link.held().readWake == nullptr, wakeFailed && row.call == 1);
        EXPECT_EQ(link.held().writeWake == nullptr, wakeFailed && row.call == 2);
    } else {
        EXPECT_FALSE(link.located());
    }
    EXPECT_EQ(HidLink::Probe(kVendor, kPage, kScanner), row.present);
    EXPECT_EQ(Read(), row.read);
    if (row.read == 1) {
        EXPECT_EQ(Message(), RawReport(0x21));
    }
    EXPECT_EQ(Write(), row.write);
    EXPECT_GE(world().calls[operation], row.call) << "the failing call was made";
    // A side that failed with its wake in place waits out the read wait on it, no more, also when
    // its channel never opened; without a located device or without a wake, nothing waits.
    const bool paced = row.opened && (row.read == 0 || row.write == 0) && operation != "CreateWake";
    EXPECT_EQ(world().clockMs, paced ? 500u : 0u);
    if (operation == "CreateWake") {
        // Nothing starts without a wake, which Close would need to end it: the device keeps its
        // report, and gets no write, on that side.
        EXPECT_EQ(world().arrivals.size(), row.call == 1 ? 1u : 0u);
        EXPECT_EQ(world().written.size(), row.call == 2 ? 0u : 1u);
    }

    EXPECT_EQ(link.CloseLink(), 1);
    ExpectNothingOpen();

    // The next cycle, without the fault, finds nothing left of it.
    world().failOperation.clear();
    world().arrivals = {sim::Report(RawReport(0x31))};
    ASSERT_TRUE(Open());
    EXPECT_STREQ(link.path(), kFirst);
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(Message(), RawReport(0x31));
    EXPECT_EQ(Write(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedCallRow, ::testing::ValuesIn(kFailedCalls),
                         [](const auto& param) {
                             return std::string(param.param.operation) +
                                    std::to_string(param.param.call);
                         });

}  // namespace
}  // namespace dalvex

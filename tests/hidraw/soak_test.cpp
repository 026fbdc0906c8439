// The core on the Linux host, over many open, exchange and close cycles and an unplug: every file
// descriptor comes back (LeakSanitizer, in the asan preset, watches the memory).
#include <gtest/gtest.h>

#include <cstdint>

#include "hid_link.h"
#include "virtual_hidraw.h"

namespace dalvex {
namespace {

using testing::Bytes;

constexpr std::int32_t kVendor = 0xFFF1;
constexpr std::int32_t kPage = 0xFF45;
constexpr std::int32_t kScanner = 0x4A00;
constexpr int kNode = 40;
constexpr int kCycles = 200;

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::StartVirtualBed());
        ASSERT_TRUE(
            testing::PlugHidraw(kNode, kVendor, 0x0042, testing::Collection(kScanner, 0, 8, 8)));
    }
    void TearDown() override {
        link.CloseLink();
        testing::UnplugHidraw(kNode);
    }

    // One cycle as a service runs it: is it there, open, a barcode, a command, close.
    void Cycle() {
        ASSERT_TRUE(HidLink::Probe(kVendor, kPage, kScanner));
        ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
        ASSERT_EQ(link.OpenLocated(), HidLink::Opening::Opened);
        ASSERT_TRUE(testing::FeedReport(kNode, {2, 0x41, 0x42}));
        std::uint8_t message[1024];
        std::int32_t length = sizeof message;
        ASSERT_EQ(link.ReadMessage(message, length), 1);
        ASSERT_EQ(length, 3);
        const std::uint8_t command[2] = {'O', 'K'};
        ASSERT_EQ(link.WriteReport(command, 2), 1);
        ASSERT_EQ(testing::TakeWritten(kNode, 1000), (Bytes{0, 'O', 'K', 0, 0, 0, 0, 0, 0}));
        ASSERT_EQ(link.CloseLink(), 1);
    }

    HidLink link;
};

TEST_F(Soak, OpenExchangeCloseCyclesGiveEveryDescriptorBack) {
    Cycle();  // the first cycle may open what stays open for the process (the virtual bed's own)
    const int before = testing::OpenFiles();
    for (int i = 0; i < kCycles; ++i) {
        Cycle();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(testing::OpenFiles(), before);
}

TEST_F(Soak, AnUnpluggedDeviceIsReleasedByClose) {
    Cycle();
    const int before = testing::OpenFiles();
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
    ASSERT_EQ(link.OpenLocated(), HidLink::Opening::Opened);
    testing::UnplugHidraw(kNode);

    std::uint8_t message[1024];
    std::int32_t length = sizeof message;
    EXPECT_EQ(link.ReadMessage(message, length), 0) << "a hung-up node ends the read";
    EXPECT_EQ(link.Locate(kVendor, kPage, kScanner), 0);
    EXPECT_EQ(link.CloseLink(), 1);

    // Replugged, the virtual device holds as many files as before its unplug.
    ASSERT_TRUE(
        testing::PlugHidraw(kNode, kVendor, 0x0042, testing::Collection(kScanner, 0, 8, 8)));
    EXPECT_EQ(testing::OpenFiles(), before);
    Cycle();
}

}  // namespace
}  // namespace dalvex

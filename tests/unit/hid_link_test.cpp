#include <cstring>

#include "sim_fixture.h"

namespace dalvex {
namespace {

using testing::Device;
using testing::kPage;
using testing::kScanner;
using testing::kVendor;

class Link : public testing::SimTest {
protected:
    HidLink link;
};

TEST_F(Link, StartsIdleWithEveryFieldAtItsInitialValue) {
    for (char c : link.devicePath) ASSERT_EQ(c, '\0');
    EXPECT_EQ(link.vendorId, -1);
    EXPECT_EQ(link.productId, -1);
    EXPECT_EQ(link.usage, 0);
    EXPECT_EQ(link.usagePage, 0);
    EXPECT_EQ(link.readHandle, host::kNoChannel);
    EXPECT_EQ(link.writeHandle, host::kNoChannel);
    EXPECT_EQ(link.located, 0);
    EXPECT_EQ(link.readEvent, nullptr);
    EXPECT_EQ(link.writeEvent, nullptr);
    EXPECT_EQ(link.packetMode.load(), kRawMode);
}

TEST_F(Link, CloseLinkInIdleAndLocatedChangesNothing) {
    EXPECT_EQ(link.CloseLink(), 1);
    EXPECT_EQ(link.CloseLink(), 1);
    world().interfaces = {Device("/sim/scanner")};
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
    world().log.clear();

    EXPECT_EQ(link.CloseLink(), 1);

    EXPECT_TRUE(world().log.empty()) << world().log.front();
    EXPECT_EQ(link.located, 1);
    EXPECT_STREQ(link.devicePath, "/sim/scanner");
}

TEST_F(Link, OpenedThenClosedKeepsWhatWasLocatedAndTheMode) {
    OpenScanner(link);
    link.SetPacketMode(kPacketMode);
    ASSERT_NE(link.readHandle, host::kNoChannel);
    ASSERT_NE(link.writeHandle, host::kNoChannel);
    ASSERT_NE(link.readEvent, nullptr);
    ASSERT_NE(link.writeEvent, nullptr);
    EXPECT_EQ(link.readOverlapped.event, link.readEvent);
    EXPECT_EQ(link.writeOverlapped.event, link.writeEvent);
    const host::Capabilities caps = link.caps;

    EXPECT_EQ(link.CloseLink(), 1);

    EXPECT_EQ(link.readHandle, host::kNoChannel);
    EXPECT_EQ(link.writeHandle, host::kNoChannel);
    EXPECT_EQ(link.readEvent, nullptr);
    EXPECT_EQ(link.writeEvent, nullptr);
    EXPECT_EQ(world().channels, 0);
    EXPECT_EQ(world().events, 0);
    EXPECT_EQ(link.located, 1);
    EXPECT_STREQ(link.devicePath, "/sim/scanner");
    EXPECT_EQ(std::memcmp(&caps, &link.caps, sizeof caps), 0);
    EXPECT_EQ(link.packetMode.load(), kPacketMode);
}

TEST_F(Link, ReopeningAfterCloseCreatesNewEvents) {
    OpenScanner(link);
    ASSERT_EQ(link.CloseLink(), 1);
    world().log.clear();

    ASSERT_EQ(link.OpenLocated(), 1);

    EXPECT_EQ(sim::CountLogged("CreateCompletionEvent"), 2);
    EXPECT_EQ(world().events, 2);
    EXPECT_EQ(link.readOverlapped.event, link.readEvent);
    EXPECT_EQ(link.writeOverlapped.event, link.writeEvent);
    link.CloseLink();
}

TEST_F(Link, OpeningTwiceKeepsTheEventsAndReplacesTheChannels) {
    OpenScanner(link);
    const host::Event readEvent = link.readEvent;
    const host::Event writeEvent = link.writeEvent;
    const host::Channel readHandle = link.readHandle;

    ASSERT_EQ(link.OpenLocated(), 1);

    EXPECT_EQ(link.readEvent, readEvent);
    EXPECT_EQ(link.writeEvent, writeEvent);
    EXPECT_NE(link.readHandle, readHandle);
    EXPECT_FALSE(sim::Logged("CreateCompletionEvent"));
    EXPECT_EQ(world().channels, 4) << "the first channels stay open, as callers are told";
    link.CloseLink();
}

TEST_F(Link, OpenLocatedNeedsALocatedDeviceWithAPath) {
    EXPECT_EQ(link.OpenLocated(), 0);
    link.located = 1;  // located, but no path recorded
    EXPECT_EQ(link.OpenLocated(), 0);
    EXPECT_FALSE(sim::Logged("OpenChannel"));
}

TEST_F(Link, FailedOpensStillCountAsOpened) {
    world().interfaces = {Device("/sim/scanner")};
    world().readOpenFails = true;
    world().writeOpenFails = true;
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);

    EXPECT_EQ(link.OpenLocated(), 1);

    EXPECT_EQ(link.readHandle, host::kNoChannel);
    EXPECT_EQ(link.writeHandle, host::kNoChannel);
    EXPECT_NE(link.readEvent, nullptr);
    EXPECT_NE(link.writeEvent, nullptr);
    link.CloseLink();
}

TEST_F(Link, AnEventThatFailedIsCreatedByTheNextOpen) {
    world().interfaces = {Device("/sim/scanner")};
    world().eventCreationFails = true;
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
    ASSERT_EQ(link.OpenLocated(), 1);
    EXPECT_EQ(link.readEvent, nullptr);
    EXPECT_EQ(link.writeEvent, nullptr);

    world().eventCreationFails = false;
    link.CloseLink();
    ASSERT_EQ(link.OpenLocated(), 1);

    EXPECT_NE(link.readEvent, nullptr);
    EXPECT_EQ(link.readOverlapped.event, link.readEvent);
    link.CloseLink();
}

TEST_F(Link, ALostLinkRefusesIoAndCloseReleasesTheOldChannels) {
    OpenScanner(link);
    world().interfaces.clear();  // unplugged
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 0);
    world().log.clear();

    std::uint8_t message[1024];
    std::int32_t length = 1024;
    const std::uint8_t payload[1] = {1};
    EXPECT_EQ(link.ReadMessage(message, length), 0);
    EXPECT_EQ(link.WriteReport(payload, 1), 0);
    EXPECT_TRUE(world().log.empty()) << world().log.front();

    EXPECT_EQ(link.CloseLink(), 1);
    EXPECT_EQ(world().channels, 0);
    EXPECT_EQ(world().events, 0);
}

TEST_F(Link, SetPacketModeAnswersTheStoredByteInEveryState) {
    EXPECT_EQ(link.SetPacketMode(1), 1);
    EXPECT_EQ(link.packetMode.load(), 1);
    OpenScanner(link);
    EXPECT_EQ(link.packetMode.load(), 1) << "opening keeps the mode";
    EXPECT_EQ(link.SetPacketMode(0), 0);
    link.CloseLink();
    EXPECT_EQ(link.packetMode.load(), 0);
}

}  // namespace
}  // namespace dalvex

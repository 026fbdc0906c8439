/*
 * Drives a link through its states against the simulated host: idle, located after Locate, open
 * after OpenLocated, and back to located after CloseLink. The tests read the link's own fields for
 * what it holds, and the counters and call log in world() for what the host was asked to do, so
 * that the two views check each other. Where a test clears the log midway, the lines before are
 * setup and the log assertions after it concern the calls that follow.
 */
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

// The vendor and product ids start at -1, outside the 16-bit range of real USB ids, while usage
// and usage page start at 0.
TEST_F(Link, StartsIdleWithEveryFieldAtItsInitialValue) {
    EXPECT_STREQ(link.path(), "");
    EXPECT_EQ(link.identity().vendorId, -1);
    EXPECT_EQ(link.identity().productId, -1);
    EXPECT_EQ(link.identity().usage, 0);
    EXPECT_EQ(link.identity().usagePage, 0);
    EXPECT_EQ(link.held().read, host::kNoChannel);
    EXPECT_EQ(link.held().write, host::kNoChannel);
    EXPECT_FALSE(link.located());
    EXPECT_EQ(link.held().readWake, nullptr);
    EXPECT_EQ(link.held().writeWake, nullptr);
    EXPECT_EQ(link.packetMode(), kRawMode);
}

TEST_F(Link, CloseLinkInIdleAndLocatedChangesNothing) {
    EXPECT_EQ(link.CloseLink(), 1);
    EXPECT_EQ(link.CloseLink(), 1);
    world().interfaces = {Device("/sim/scanner")};
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
    world().log.clear();

    EXPECT_EQ(link.CloseLink(), 1);

    // The streamed log.front() is evaluated only when the assertion fails, which means the log has
    // an entry; calling it on an empty log would be undefined.
    EXPECT_TRUE(world().log.empty()) << world().log.front();
    EXPECT_TRUE(link.located());
    EXPECT_STREQ(link.path(), "/sim/scanner");
}

TEST_F(Link, OpenedThenClosedKeepsWhatWasLocatedAndTheMode) {
    OpenScanner(link);
    link.SetPacketMode(kPacketMode);
    ASSERT_NE(link.held().read, host::kNoChannel);
    ASSERT_NE(link.held().write, host::kNoChannel);
    ASSERT_NE(link.held().readWake, nullptr);
    ASSERT_NE(link.held().writeWake, nullptr);
    // A copy, not a reference, so that the comparison after the close sets the old bytes against
    // the current ones.
    const host::Capabilities caps = link.caps();

    EXPECT_EQ(link.CloseLink(), 1);

    EXPECT_EQ(link.held().read, host::kNoChannel);
    EXPECT_EQ(link.held().write, host::kNoChannel);
    EXPECT_EQ(link.held().readWake, nullptr);
    EXPECT_EQ(link.held().writeWake, nullptr);
    EXPECT_EQ(world().channels, 0);
    EXPECT_EQ(world().wakes, 0);
    EXPECT_TRUE(link.located());
    EXPECT_STREQ(link.path(), "/sim/scanner");
    EXPECT_EQ(std::memcmp(&caps, &link.caps(), sizeof caps), 0);
    EXPECT_EQ(link.packetMode(), kPacketMode);
}

TEST_F(Link, ReopeningAfterCloseCreatesNewWakes) {
    OpenScanner(link);
    ASSERT_EQ(link.CloseLink(), 1);
    world().log.clear();

    ASSERT_EQ(link.OpenLocated(), HidLink::Opening::Opened);

    EXPECT_EQ(sim::CountLogged("CreateWake"), 2);
    // Two wakes open, not four: the pair of the first open was released by the close.
    EXPECT_EQ(world().wakes, 2);
    link.CloseLink();
}

TEST_F(Link, OpeningTwiceKeepsTheWakesAndReplacesTheChannels) {
    OpenScanner(link);
    const host::Wake readWake = link.held().readWake;
    const host::Wake writeWake = link.held().writeWake;
    const host::Channel readHandle = link.held().read;

    ASSERT_EQ(link.OpenLocated(), HidLink::Opening::Opened);

    EXPECT_EQ(link.held().readWake, readWake);
    EXPECT_EQ(link.held().writeWake, writeWake);
    EXPECT_NE(link.held().read, readHandle);
    // The log is not cleared in this test, so the check relies on OpenScanner leaving no
    // CreateWake entry of its own behind.
    EXPECT_FALSE(sim::Logged("CreateWake"));
    EXPECT_EQ(world().channels, 4) << "the first channels stay open, as callers are told";
    link.CloseLink();
}

TEST_F(Link, OpenLocatedNeedsALocatedDevice) {
    EXPECT_EQ(link.OpenLocated(), HidLink::Opening::NotLocated);
    EXPECT_FALSE(sim::Logged("OpenChannel"));
}

TEST_F(Link, FailedOpensSayWhatFailedAndKeepTheWakes) {
    world().interfaces = {Device("/sim/scanner")};
    world().readOpenFails = true;
    world().writeOpenFails = true;
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);

    EXPECT_EQ(link.OpenLocated(), HidLink::Opening::ChannelsFailed);

    EXPECT_EQ(link.held().read, host::kNoChannel);
    EXPECT_EQ(link.held().write, host::kNoChannel);
    EXPECT_NE(link.held().readWake, nullptr);
    EXPECT_NE(link.held().writeWake, nullptr);
    link.CloseLink();
}

TEST_F(Link, AWakeThatFailedIsCreatedByTheNextOpen) {
    world().interfaces = {Device("/sim/scanner")};
    world().wakeCreationFails = true;
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
    // No channel open is set to fail here; the missing wakes alone are enough for ChannelsFailed.
    ASSERT_EQ(link.OpenLocated(), HidLink::Opening::ChannelsFailed);
    EXPECT_EQ(link.held().readWake, nullptr);
    EXPECT_EQ(link.held().writeWake, nullptr);

    world().wakeCreationFails = false;
    link.CloseLink();
    ASSERT_EQ(link.OpenLocated(), HidLink::Opening::Opened);

    EXPECT_NE(link.held().readWake, nullptr);
    link.CloseLink();
}

TEST_F(Link, ALostLinkRefusesIoAndCloseReleasesTheOldChannels) {
    OpenScanner(link);
    world().interfaces.clear();  // unplugged
    // A Locate that finds nothing drops the located device but not the handles of the earlier
    // open, so the link now holds channels it refuses to use.
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 0);
    world().log.clear();

    std::uint8_t message[1024];
    std::int32_t length = 1024;
    const std::uint8_t payload[1] = {1};
    EXPECT_EQ(link.ReadMessage(message, length), 0);
    EXPECT_EQ(link.WriteReport(payload, 1), 0);
    EXPECT_TRUE(world().log.empty()) << world().log.front();

    // Close goes by the handles held, not by whether a device is located; otherwise these channels
    // and wakes would stay open.
    EXPECT_EQ(link.CloseLink(), 1);
    EXPECT_EQ(world().channels, 0);
    EXPECT_EQ(world().wakes, 0);
}

TEST_F(Link, SetPacketModeAnswersTheStoredByteInEveryState) {
    EXPECT_EQ(link.SetPacketMode(1), 1);
    EXPECT_EQ(link.packetMode(), 1);
    OpenScanner(link);
    EXPECT_EQ(link.packetMode(), 1) << "opening keeps the mode";
    EXPECT_EQ(link.SetPacketMode(0), 0);
    link.CloseLink();
    EXPECT_EQ(link.packetMode(), 0);
}

}  // namespace
}  // namespace dalvex

/*
 * Runs the search for a HID collection against a simulated host, through the two ways in: Locate,
 * which records the match in the link, and Probe, which only answers yes or no. A test lists the
 * interfaces in world().interfaces, searches, then reads the result from the link and the order
 * and kind of host calls from the log. The host also counts the sets, details, query handles and
 * preparsed data still held, and the fixture requires those counts to be zero at the end of each
 * test, so every path through the search is also a leak check.
 */
#include <cstring>
#include <string>

#include "sim_fixture.h"

namespace dalvex {
namespace {

using testing::Device;
using testing::kPage;
using testing::kScanner;
using testing::kVendor;

// The link is a member of the fixture, so it is destroyed only after TearDown: its destructor
// cannot release something late and hide it from these counts.
class Discovery : public testing::SimTest {
protected:
    void TearDown() override {
        EXPECT_EQ(world().sets, 0) << "set not destroyed";
        EXPECT_EQ(world().details, 0) << "detail not freed";
        EXPECT_EQ(world().queryHandles, 0) << "query handle not closed";
        EXPECT_EQ(world().preparsed, 0) << "preparsed data not freed";
        SimTest::TearDown();
    }
    HidLink link;
};

TEST_F(Discovery, NothingPresentFindsNothingAndStillDestroysTheSet) {
    EXPECT_EQ(link.Locate(kVendor, kPage, kScanner), 0);
    EXPECT_FALSE(link.located());
    EXPECT_EQ(link.identity().vendorId, kVendor)
        << "the vendor sought is stored whatever the outcome";
    EXPECT_FALSE(HidLink::Probe(kVendor, kPage, kScanner));
    // One set for Locate and one for Probe: an empty set has to be destroyed as well.
    EXPECT_EQ(sim::CountLogged("EndEnumeration"), 2);
}

TEST_F(Discovery, AFailedEnumerationFindsNothing) {
    world().enumerationFails = true;
    // A device that would match is listed, so the 0 below comes from the failed enumeration and
    // not from an empty list.
    world().interfaces = {Device("/sim/a")};
    EXPECT_EQ(link.Locate(kVendor, kPage, kScanner), 0);
    EXPECT_FALSE(HidLink::Probe(kVendor, kPage, kScanner));
    EXPECT_FALSE(sim::Logged("OpenForQuery"));
}

TEST_F(Discovery, FirstMatchWinsAndTheRestIsNeverOpened) {
    sim::Interface first = Device("/sim/first");
    first.productId = 0x0202;
    // The two lengths differ, so a swap of input and output in the record would show.
    first.inputReportByteLength = 33;
    first.outputReportByteLength = 9;
    world().interfaces = {Device("/sim/other", 0x9999), first, Device("/sim/second")};

    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);

    EXPECT_STREQ(link.path(), "/sim/first");
    EXPECT_EQ(link.identity().productId, 0x0202);
    EXPECT_EQ(link.identity().usage, kScanner);
    EXPECT_EQ(link.identity().usagePage, kPage);
    EXPECT_EQ(link.caps().inputReportByteLength, 33);
    EXPECT_EQ(link.caps().outputReportByteLength, 9);
    EXPECT_FALSE(sim::Logged("OpenForQuery /sim/second"));
    EXPECT_TRUE(sim::Logged("OpenForQuery /sim/first share=none"));
}

TEST_F(Discovery, AnotherVendorIsPassedOverWithoutACapabilityQuery) {
    world().interfaces = {Device("/sim/foreign", kVendor + 1), Device("/sim/ours")};
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
    EXPECT_STREQ(link.path(), "/sim/ours");
    // The vendor is compared between these two steps: the attributes must be read to learn it, and
    // the preparsed data is fetched only once it matches.
    EXPECT_TRUE(sim::Logged("GetAttributes /sim/foreign"));
    EXPECT_FALSE(sim::Logged("GetPreparsedData /sim/foreign"));
    EXPECT_TRUE(sim::Logged("CloseChannel"));
}

TEST_F(Discovery, OnlyTheCollectionSoughtIsTaken) {
    // One device of the vendor with three collections; the one sought sits in the middle.
    world().interfaces = {Device("/sim/dev#col1", kVendor, 0x0001, kPage),
                          Device("/sim/dev#col2", kVendor, kScanner, 0x0001),
                          Device("/sim/dev#col3", kVendor, kScanner, kPage),
                          Device("/sim/dev#col4", kVendor, 0x4B00, kPage)};
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
    EXPECT_STREQ(link.path(), "/sim/dev#col3");
    ASSERT_EQ(link.Locate(kVendor, kPage, 0x4B00), 1);
    EXPECT_STREQ(link.path(), "/sim/dev#col4");
}

TEST_F(Discovery, KeysOutsideSixteenBitsNeverMatch) {
    world().interfaces = {Device("/sim/a", 0xFFFF, 0xFFFF, 0xFFFF)};
    // Cut to 16 bits, -1 and 0x1FFFF both become 0xFFFF, which is what the device reports in all
    // three fields. Each row has one such key, so it would match if the key were narrowed; the
    // device's value has to be widened instead.
    const std::int32_t keys[][3] = {{0xFFFF, 0xFFFF, -1},
                                    {-1, 0xFFFF, 0xFFFF},
                                    {0xFFFF, 0x1FFFF, 0xFFFF},
                                    {0x1FFFF, 0xFFFF, 0xFFFF}};
    for (const auto& key : keys) {
        EXPECT_EQ(link.Locate(key[0], key[1], key[2]), 0)
            << key[0] << " " << key[1] << " " << key[2];
        EXPECT_FALSE(HidLink::Probe(key[0], key[1], key[2]));
    }
    EXPECT_EQ(link.Locate(0xFFFF, 0xFFFF, 0xFFFF), 1) << "the widened values do match";
}

// Each injected failure passes over one interface; the search goes on to the next.
TEST_F(Discovery, AFailureAtOneInterfacePassesOnlyThatOneOver) {
    struct Failure {
        const char* name;
        // A pointer to member lets each row name the one flag it sets, so a single loop covers
        // every step that can fail.
        bool sim::Interface::*flag;
    };
    const Failure failures[] = {{"detail", &sim::Interface::detailFails},
                                {"open", &sim::Interface::openFails},
                                {"attributes", &sim::Interface::attributesFail},
                                {"preparsed", &sim::Interface::preparsedFails},
                                {"caps", &sim::Interface::capsFail}};
    for (const Failure& failure : failures) {
        sim::Reset();
        sim::Interface broken = Device("/sim/broken");
        broken.*(failure.flag) = true;
        // The broken interface comes first, so the good one is found only if the search goes on
        // after the failure.
        world().interfaces = {broken, Device("/sim/good")};

        EXPECT_EQ(link.Locate(kVendor, kPage, kScanner), 1) << failure.name;
        EXPECT_STREQ(link.path(), "/sim/good") << failure.name;
        EXPECT_TRUE(HidLink::Probe(kVendor, kPage, kScanner)) << failure.name;
        // Checked in every round, so a leak is reported with the step that caused it.
        EXPECT_EQ(world().queryHandles + world().details + world().preparsed, 0) << failure.name;
    }
}

TEST_F(Discovery, AFailedLocateKeepsTheEarlierRecordButClearsLocated) {
    world().interfaces = {Device("/sim/scanner")};
    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
    // A copy, since the second Locate works on the link's own record and the comparison needs the
    // values from before.
    const host::Capabilities caps = link.caps();

    world().interfaces.clear();
    EXPECT_EQ(link.Locate(kVendor, kPage, kScanner), 0);

    EXPECT_FALSE(link.located());
    EXPECT_STREQ(link.path(), "/sim/scanner");
    EXPECT_EQ(std::memcmp(&link.caps(), &caps, sizeof caps), 0);
    // The old path is still in the record, so it is the cleared located state that must stop the
    // open.
    EXPECT_EQ(link.OpenLocated(), HidLink::Opening::NotLocated);
    EXPECT_FALSE(sim::Logged("OpenChannel"));
}

TEST_F(Discovery, ProbeSharesTheDeviceAndLeavesTheLinkUntouched) {
    world().interfaces = {Device("/sim/a"), Device("/sim/b", kVendor, 0x4B00)};
    ASSERT_EQ(link.Locate(kVendor, kPage, 0x4B00), 1);
    const std::string before = link.path();
    // The Locate above opened /sim/a with share=none on its way to /sim/b. Without this clear,
    // that entry would fail the share=none check below.
    world().log.clear();

    EXPECT_TRUE(HidLink::Probe(kVendor, kPage, kScanner));
    EXPECT_FALSE(HidLink::Probe(kVendor, kPage, 0x6E00));

    EXPECT_TRUE(sim::Logged("OpenForQuery /sim/a share=rw"));
    EXPECT_FALSE(sim::Logged("OpenForQuery /sim/a share=none"));
    EXPECT_TRUE(link.located());
    EXPECT_EQ(link.path(), before);
    EXPECT_EQ(link.identity().usage, 0x4B00);
}

TEST_F(Discovery, PathsLongerThanTheRecordAreNeverOpened) {
    // 1 + 1023 = 1024 characters, the longest path taken, with its terminator at index 1024. The
    // other path is one character longer and comes first, so it must be passed over, not cut
    // short.
    const std::string fits = "/" + std::string(1023, 'f');
    const std::string tooLong = "/" + std::string(1024, 'x');
    world().interfaces = {Device(tooLong), Device(fits)};

    ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);

    EXPECT_EQ(std::string(link.path()), fits);
    EXPECT_EQ(link.path()[1024], '\0');
    EXPECT_FALSE(sim::Logged("OpenForQuery " + tooLong));
    // With only the long path left, Probe has nothing else to find, which shows that it keeps the
    // same limit.
    world().interfaces = {Device(tooLong)};
    EXPECT_FALSE(HidLink::Probe(kVendor, kPage, kScanner));
}

TEST_F(Discovery, ReportsLongerThanTheBuffersAreRefused) {
    struct Lengths {
        std::uint16_t input;
        std::uint16_t output;
        bool taken;
    };
    // 256 is the last length taken. The next two rows exceed it by one on a single side, so input
    // and output must each be checked; the last has the largest 16-bit value on both.
    const Lengths table[] = {
        {256, 256, true}, {257, 64, false}, {64, 257, false}, {0xFFFF, 0xFFFF, false}};
    for (const Lengths& lengths : table) {
        sim::Interface device = Device("/sim/wide");
        device.inputReportByteLength = lengths.input;
        device.outputReportByteLength = lengths.output;
        world().interfaces = {device};
        EXPECT_EQ(link.Locate(kVendor, kPage, kScanner), lengths.taken ? 1 : 0)
            << lengths.input << "/" << lengths.output;
        // Probe must agree with Locate, or it would report a device as present that Locate then
        // refuses.
        EXPECT_EQ(HidLink::Probe(kVendor, kPage, kScanner), lengths.taken);
    }
}

}  // namespace
}  // namespace dalvex

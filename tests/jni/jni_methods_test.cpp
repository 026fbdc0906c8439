// The seven native methods on the scripted host, called through a JNI environment of our own:
// what reaches the device, what reaches Java, and which JNI calls are made.
#include <com_quorvane_javapos_usb_TavroHIDOper.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_jni.h"
#include "sim/sim_host.h"

namespace dalvex::testing {
namespace {

constexpr std::uint16_t kVendor = DALVEX_VENDOR_ID;

// Nine bytes each way leave eight for data after the leading byte, which is 0 in the written
// reports the tests expect.
sim::Interface Interface(const char* path, std::uint16_t usage, std::uint16_t vendor = kVendor) {
    sim::Interface device;
    device.path = path;
    device.vendorId = vendor;
    device.usagePage = 0xFF45;
    device.usage = usage;
    device.inputReportByteLength = 9;
    device.outputReportByteLength = 9;
    return device;
}

class JniMethods : public ::testing::Test {
protected:
    void SetUp() override {
        // The library's one link outlives every test: close it on the host that opened it.
        Java_com_quorvane_javapos_usb_TavroHIDOper_Close(env(), nullptr);
        // The mode is put back as well, because a test may end in packet mode, as the one over
        // every last-byte index does.
        Java_com_quorvane_javapos_usb_TavroHIDOper_SetMode(env(), nullptr, JNI_FALSE);
        // Reset follows the Close, so the new test starts with a log and channel counts free of
        // the old link's closing.
        sim::Reset();
    }
    void TearDown() override {
        EXPECT_TRUE(sim::Current().violations.empty());
        EXPECT_EQ(vm_.misuses(), 0);
        Java_com_quorvane_javapos_usb_TavroHIDOper_Close(env(), nullptr);
    }

    JNIEnv* env() { return vm_.env(); }
    static sim::World& world() { return sim::Current(); }

    // The counts are reset last, so what a test reads from vm_ covers only the calls made after
    // the open.
    void OpenScanner() {
        world().interfaces = {Interface("/sim/scanner", 0x4A00)};
        ASSERT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env(), nullptr), JNI_TRUE);
        vm_.ResetCounts();
    }

    jboolean Write(jcharArray data) {
        return Java_com_quorvane_javapos_usb_TavroHIDOper_write(env(), nullptr, data);
    }
    jcharArray Read() { return Java_com_quorvane_javapos_usb_TavroHIDOper_read(env(), nullptr); }

    // GoogleTest builds a new fixture object for each test, so this environment is fresh each
    // time, while the library's link is not.
    fakejni::Environment vm_;
};

// The 0x4B00 interface is listed before the 0x4A00 one, yet 0x4A00 is opened: the order of usages
// decides, not the order of enumeration. The XOR gives a vendor that differs from kVendor whatever
// value the build sets.
TEST_F(JniMethods, OpenTakesTheFirstScannerUsageWhereverItIsEnumerated) {
    world().interfaces = {Interface("/sim/other-vendor", 0x4A00, kVendor ^ 0x1111),
                          Interface("/sim/second", 0x4B00), Interface("/sim/scale", 0x6E00),
                          Interface("/sim/first", 0x4A00)};
    EXPECT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env(), nullptr), JNI_TRUE);
    EXPECT_TRUE(sim::Logged("OpenChannel read /sim/first"));
    EXPECT_EQ(vm_.calls(), 0) << "control methods never call back into the VM";
}

// Open on an open link gives back the first channels before it searches: they would leak, and an
// exclusive query open would fail against them.
TEST_F(JniMethods, OpenAndOpenScaleOnAnOpenLinkCloseItsChannelsFirst) {
    OpenScanner();
    world().interfaces.push_back(Interface("/sim/scale", 0x6E00));
    for (const bool scale : {false, true}) {
        SCOPED_TRACE(scale ? "OpenScale" : "Open");
        // Without this, the search below would find the BeginEnumeration of an earlier open.
        world().log.clear();
        EXPECT_EQ(scale ? Java_com_quorvane_javapos_usb_TavroHIDOper_OpenScale(env(), nullptr)
                        : Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env(), nullptr),
                  JNI_TRUE);
        // One open link holds two channels; four would mean that the previous pair stayed open.
        EXPECT_EQ(world().channels, 2);
        const auto& log = world().log;
        const auto closed = std::find_if(log.begin(), log.end(), [](const std::string& line) {
            return line.rfind("CloseChannel", 0) == 0;
        });
        const auto searched = std::find(log.begin(), log.end(), "BeginEnumeration");
        // With no CloseChannel line at all, closed is log.end() and the comparison fails, so a
        // missing close is caught along with a late one.
        EXPECT_TRUE(closed < searched) << "the channels are closed before the search";
    }
}

TEST_F(JniMethods, IsDeviceExistStopsAtTheFirstUsageAndOpensNothing) {
    world().interfaces = {Interface("/sim/first", 0x4A00)};
    EXPECT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_IsDeviceExist(env(), nullptr), JNI_TRUE);
    EXPECT_EQ(sim::CountLogged("BeginEnumeration"), 1);
    EXPECT_FALSE(sim::Logged("OpenChannel"));

    world().interfaces = {Interface("/sim/scale", 0x6E00)};
    world().log.clear();
    EXPECT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_IsDeviceExist(env(), nullptr), JNI_FALSE);
    EXPECT_EQ(sim::CountLogged("BeginEnumeration"), 2) << "0x4A00, then 0x4B00; never the scale";
    // The same interface opens as a scale, so the false answer above came from its usage and not
    // from a device that could not be found.
    EXPECT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_OpenScale(env(), nullptr), JNI_TRUE);
}

// The high byte is dropped: 0x20AC goes out as 0xAC, 0xFF80 as 0x80, and 0x0141 as 0x41, the same
// as 'A'. The leading 0 and four data bytes are then padded with zeros to the nine-byte report.
TEST_F(JniMethods, WriteSendsTheLowByteOfEachChar) {
    OpenScanner();
    ASSERT_EQ(Write(vm_.NewCharArray(u"A\u20AC\uFF80\u0141")), JNI_TRUE);
    ASSERT_EQ(world().written.size(), 1u);
    EXPECT_EQ(world().written[0],
              (std::vector<std::uint8_t>{0, 0x41, 0xAC, 0x80, 0x41, 0, 0, 0, 0}));
}

TEST_F(JniMethods, WriteRefusesNullAndOverlongArraysWithoutCopyingOrSending) {
    OpenScanner();
    EXPECT_EQ(Write(nullptr), JNI_FALSE);
    // Null is turned away before any JNI call, so not even its length is asked for.
    EXPECT_EQ(vm_.calls(), 0);
    // 256 is the first length refused, and 255 below is the longest one accepted.
    for (std::size_t chars : {256u, 100000u}) {
        EXPECT_EQ(Write(vm_.NewCharArray(std::u16string(chars, u'x'))), JNI_FALSE) << chars;
    }
    EXPECT_EQ(vm_.regionReads(), 0) << "not one char is copied";
    EXPECT_TRUE(world().written.empty());

    // An accepted array may still exceed the report: of 255 chars the first eight go out in a
    // single report, and the rest are neither sent in a second one nor reported as a failure.
    ASSERT_EQ(Write(vm_.NewCharArray(std::u16string(255, u'y'))), JNI_TRUE);
    ASSERT_EQ(world().written.size(), 1u);
    EXPECT_EQ(world().written[0],
              (std::vector<std::uint8_t>{0, 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y'}));
}

TEST_F(JniMethods, WriteOfAnEmptyArraySendsAZeroReport) {
    OpenScanner();
    ASSERT_EQ(Write(vm_.NewCharArray(u"")), JNI_TRUE);
    // If nothing was sent, at(0) throws and the test fails.
    EXPECT_EQ(world().written.at(0), std::vector<std::uint8_t>(9, 0));
}

TEST_F(JniMethods, ReadWidensEachByteWithItsSign) {
    OpenScanner();
    // Byte 1 holds the index of the last byte to deliver, here 4, so bytes 0 to 4 come back, the
    // leading 0 and the index itself included, and 0xC8 at index 5 is left out. 0x80 is -128 as a
    // signed byte and widens to 0xFF80.
    world().arrivals.push_back(sim::Report({0, 4, 0x41, 0x7F, 0x80, 0xC8}));
    jcharArray message = Read();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(vm_.Chars(message), (std::u16string{0x0000, 0x0004, 0x0041, 0x007F, 0xFF80}));
}

TEST_F(JniMethods, ReadOfAnEmptyMessageGivesAnEmptyArray) {
    OpenScanner();
    // The index byte is signed: 0xFF is -1, which lies before byte 0, so no byte is taken. The
    // message still counts as received, hence an empty array and not null.
    world().arrivals.push_back(sim::Report({0, 0xFF, 0x41}));
    jcharArray message = Read();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(vm_.Chars(message).empty());
}

TEST_F(JniMethods, FailedNewCharArrayLeavesOnlyTheVmsExceptionPending) {
    OpenScanner();
    world().arrivals.push_back(sim::Report({0, 1, 0x41}));
    vm_.FailNewCharArray();
    EXPECT_EQ(Read(), nullptr);
    // The one call is NewCharArray itself. JNI allows very few calls while an exception is
    // pending, and writing an array region is not among them.
    EXPECT_EQ(vm_.calls(), 1) << "nothing is called after the failed NewCharArray";
    EXPECT_EQ(vm_.regionWrites(), 0);
    EXPECT_TRUE(vm_.exceptionPending());
}

// Null is kept for no message, as against the empty array of an empty message.
TEST_F(JniMethods, NoMessageMeansNullAndNoArray) {
    EXPECT_EQ(Read(), nullptr) << "before Open";
    OpenScanner();
    EXPECT_EQ(Read(), nullptr) << "silent device";
    EXPECT_EQ(vm_.calls(), 0);
}

TEST_F(JniMethods, SetModeAnswersTheModeAndCloseAlwaysTrue) {
    // A nonzero jboolean other than 1 switches the mode on and is answered as exactly JNI_TRUE.
    EXPECT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_SetMode(env(), nullptr, 7), JNI_TRUE);
    // SetUp has closed the link and nothing opened it since, so Close answers true with nothing to
    // close.
    EXPECT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_Close(env(), nullptr), JNI_TRUE);
    EXPECT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_SetMode(env(), nullptr, JNI_FALSE),
              JNI_FALSE);
}

// Every last-byte index a report can carry, in both modes, on a device with the largest reports:
// the chars of the message, sign-widened, or an empty array where the index takes no byte.
TEST_F(JniMethods, EveryLastByteIndexGivesItsMessageInBothModes) {
    sim::Interface device = Interface("/sim/scanner", 0x4A00);
    device.inputReportByteLength = 256;
    world().interfaces = {device};
    ASSERT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env(), nullptr), JNI_TRUE);
    for (const jboolean packet : {jboolean{JNI_FALSE}, jboolean{JNI_TRUE}}) {
        Java_com_quorvane_javapos_usb_TavroHIDOper_SetMode(env(), nullptr, packet);
        // In packet mode the message starts at byte 6, otherwise at byte 0; the last-byte index
        // counts from the start of the report in both.
        const int first = packet == JNI_TRUE ? 6 : 0;
        for (int last = -128; last <= 127; ++last) {
            std::vector<std::uint8_t> report(256);
            for (std::size_t p = 0; p < report.size(); ++p) {
                // As 37 is odd, the 256 positions get 256 different values before the fixed bytes
                // below are set, so a message cut at the wrong offset shows up.
                report[p] = static_cast<std::uint8_t>(p * 37 + 0x80);
            }
            report[1] = static_cast<std::uint8_t>(last);
            report[2] = 0x40;
            report[5] = 0;
            world().arrivals.push_back(sim::Report(report));

            std::u16string expected;
            // In packet mode a last index of 7 gives bytes 6 and 7, 0x5E and 0x83, as 0x005E and
            // 0xFF83; an index of 5 or less gives nothing. In the other mode only negative indexes
            // give nothing.
            for (int p = first; p <= last; ++p) {
                expected += static_cast<char16_t>(
                    static_cast<std::int8_t>(report[static_cast<std::size_t>(p)]));
            }
            const jcharArray message = Read();
            // A jboolean is an unsigned char and would print as a character, so it is converted to
            // int.
            ASSERT_NE(message, nullptr) << "mode " << int{packet} << " L " << last;
            EXPECT_EQ(vm_.Chars(message), expected) << "mode " << int{packet} << " L " << last;
        }
    }
    // Each read took exactly one report, also where the message was empty.
    EXPECT_TRUE(world().arrivals.empty());
}

// Report lengths at the edges the link accepts (longer ones are refused by discovery): a read is
// made for exactly the input length and a write sends exactly the output length.
TEST_F(JniMethods, ReportLengthsAtTheEdgesAreReadAndWrittenWhole) {
    for (const std::uint16_t reportLength :
         {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{256}}) {
        SCOPED_TRACE(reportLength);
        sim::Reset();
        sim::Interface device = Interface("/sim/scanner", 0x4A00);
        device.inputReportByteLength = reportLength;
        device.outputReportByteLength = reportLength;
        world().interfaces = {device};
        ASSERT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env(), nullptr), JNI_TRUE);

        // The report as sent is longer than the device's length: the rest never arrives, and
        // the cleared buffer gives zeros in its place (a last-byte index of 0 below 2 bytes).
        std::vector<std::uint8_t> sent(300, 0x11);
        sent[1] = 127;
        world().arrivals.push_back(sim::Report(sent));
        const jcharArray message = Read();
        ASSERT_NE(message, nullptr);
        // With length 0 the message is a single zero, with length 1 the single byte 0x11, since
        // the index byte never arrives and counts as 0. With length 256 the index 127 arrives and
        // gives 128 chars.
        std::u16string expected(reportLength < 2 ? 1 : 128, u'\0');
        for (std::size_t p = 0; p < std::min<std::size_t>(reportLength, expected.size()); ++p) {
            expected[p] = p == 1 ? 127 : 0x11;
        }
        EXPECT_EQ(vm_.Chars(message), expected);
        EXPECT_EQ(world().readLengths, std::vector<std::uint32_t>{reportLength});

        ASSERT_EQ(Write(vm_.NewCharArray(std::u16string(255, u'w'))), JNI_TRUE);
        ASSERT_EQ(world().written.size(), 1u);
        std::vector<std::uint8_t> report(reportLength, 'w');
        // Length 0 sends an empty report and length 1 only the leading 0; at 256 the 255 chars
        // fill the report exactly.
        if (reportLength > 0) report[0] = 0;
        EXPECT_EQ(world().written[0], report);
        Java_com_quorvane_javapos_usb_TavroHIDOper_Close(env(), nullptr);
        // Checked in each round, before the next Reset starts a new world.
        EXPECT_EQ(world().channels + world().wakes, 0);
    }
}

}  // namespace
}  // namespace dalvex::testing

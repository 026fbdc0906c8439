// Heap allocations of the native methods on the Linux host, against virtual hidraw devices:
// none per report in steady state, and every resource back when an allocation fails in Open.
#include <com_quorvane_javapos_usb_TavroHIDOper.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "allocation_probe.h"
#include "fake_jni.h"
#include "virtual_hidraw.h"

namespace dalvex::testing {
namespace {

constexpr std::uint16_t kVendor = DALVEX_VENDOR_ID;
constexpr int kScannerNode = 50;

// The result array is the VM's allocation, not the library's: it is made outside the count.
jcharArray(JNICALL* vmNewCharArray)(JNIEnv*, jsize) = nullptr;
jcharArray JNICALL UncountedNewCharArray(JNIEnv* env, jsize length) {
    PauseCounting();
    jcharArray array = vmNewCharArray(env, length);
    ResumeCounting();
    return array;
}

class Allocations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartVirtualBed());
        // Another vendor's device and a composite device come before the scanner in the walk.
        ASSERT_TRUE(PlugHidraw(47, 0x1234, 1, Collection(0x4A00, 0, 8, 8)));
        Bytes composite = Collection(0x1234, 1, 16, 4);
        const Bytes scale = Collection(0x6E00, 2, 16, 4);
        composite.insert(composite.end(), scale.begin(), scale.end());
        ASSERT_TRUE(PlugHidraw(48, kVendor, 2, composite));
        ASSERT_TRUE(PlugHidraw(kScannerNode, kVendor, 3, Collection(0x4A00, 0, 8, 8)));
    }
    void TearDown() override {
        FailAllocation(-1);
        Java_com_quorvane_javapos_usb_TavroHIDOper_Close(env(), nullptr);
        for (int node : {47, 48, kScannerNode}) UnplugHidraw(node);
        EXPECT_EQ(vm_.misuses(), 0);
    }
    JNIEnv* env() { return vm_.env(); }

    fakejni::Environment vm_;
};

TEST_F(Allocations, SteadyStateReadWriteAndSetModeAllocateNothing) {
    auto* table = const_cast<JNINativeInterface_*>(env()->functions);
    vmNewCharArray = table->NewCharArray;
    table->NewCharArray = &UncountedNewCharArray;
    ASSERT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env(), nullptr), JNI_TRUE);
    const jcharArray command = vm_.NewCharArray(u"OK");
    const Bytes report = {2, 'h', 'i', 0, 0, 0, 0, 0};  // raw mode: the id, L = 2, 'h'
    const std::u16string expected = {0, 2, 'h'};
    constexpr int kRounds = 100;

    // The first round may set up what stays for the process.
    for (int round = 0; round < kRounds + 1; ++round) {
        if (round == 1) StartCounting();
        ASSERT_TRUE(FeedReport(kScannerNode, report));
        const jcharArray message = Java_com_quorvane_javapos_usb_TavroHIDOper_read(env(), nullptr);
        ASSERT_EQ(vm_.Chars(message), expected);
        ASSERT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_write(env(), nullptr, command),
                  JNI_TRUE);
        ASSERT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_SetMode(env(), nullptr, JNI_TRUE),
                  JNI_TRUE);
        ASSERT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_SetMode(env(), nullptr, JNI_FALSE),
                  JNI_FALSE);
    }
    EXPECT_EQ(StopCounting(), 0) << "allocations in " << kRounds << " rounds";
    table->NewCharArray = vmNewCharArray;
}

// Every allocation of Open in turn fails: Open answers false (or true when the failure fell
// where it is only passed over), and no file stays open, the sysfs walk's directory included.
TEST_F(Allocations, OpenGivesEverythingBackWhenAnAllocationFails) {
    ASSERT_EQ(Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env(), nullptr), JNI_TRUE);
    Java_com_quorvane_javapos_usb_TavroHIDOper_Close(env(), nullptr);
    const int before = OpenFiles();
    int failures = 0;
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        FailAllocation(n);
        const jboolean exists =
            Java_com_quorvane_javapos_usb_TavroHIDOper_IsDeviceExist(env(), nullptr);
        const jboolean opened = Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env(), nullptr);
        const bool fired = FailAllocation(-1);
        Java_com_quorvane_javapos_usb_TavroHIDOper_Close(env(), nullptr);
        ASSERT_EQ(OpenFiles(), before);
        if (!fired) {
            EXPECT_EQ(exists, JNI_TRUE);
            EXPECT_EQ(opened, JNI_TRUE);
            break;
        }
        ++failures;
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace dalvex::testing

// Shared set-up for tests of the core on the scripted host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hid_link.h"
#include "sim/sim_host.h"

namespace dalvex::testing {

inline constexpr std::int32_t kVendor = 0x1234;
inline constexpr std::int32_t kPage = 0xFF45;
inline constexpr std::int32_t kScanner = 0x4A00;

inline sim::Interface Device(std::string path, std::uint16_t vendor = kVendor,
                             std::uint16_t usage = kScanner, std::uint16_t page = kPage) {
    sim::Interface device;
    device.path = std::move(path);
    device.vendorId = vendor;
    device.productId = 0x0101;
    device.usagePage = page;
    device.usage = usage;
    return device;
}

// Every test starts from a fresh host and ends with every contract of the host kept.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override { sim::Reset(); }
    void TearDown() override {
        EXPECT_TRUE(world().violations.empty())
            << "first violation: " << (world().violations.empty() ? "" : world().violations[0]);
    }

    static sim::World& world() { return sim::Current(); }

    // A link with one scanner located and its channels opened; the log starts empty after it.
    void OpenScanner(HidLink& link, std::uint16_t inputLength = 64,
                     std::uint16_t outputLength = 64) {
        sim::Interface device = Device("/sim/scanner");
        device.inputReportByteLength = inputLength;
        device.outputReportByteLength = outputLength;
        world().interfaces = {device};
        ASSERT_EQ(link.Locate(kVendor, kPage, kScanner), 1);
        ASSERT_EQ(link.OpenLocated(), HidLink::Opening::Opened);
        world().log.clear();
    }
};

}  // namespace dalvex::testing

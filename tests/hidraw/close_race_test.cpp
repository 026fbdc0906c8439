// Close from two threads at once on the Linux host over a virtual device; runs under umockdev's
// preload, and under the sanitizer presets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hid_link.h"
#include "virtual_hidraw.h"

namespace dalvex {
namespace {

using dalvex::testing::Collection;

constexpr std::uint16_t kVendor = 0xFFF1;

// Two Closes at once while a read waits on the silent device and a write runs: every descriptor
// and record is released once (a second close() of a descriptor the process may have reused
// meanwhile, or a second delete, is what the sanitizers and umockdev's preload catch), and each
// Close answers 1. The sentinel descriptors opened between the cycles must survive them.
TEST(CloseRace, TwoClosesAtOnceWhileAReadAndAWriteRunReleaseEachDescriptorOnce) {
    ASSERT_TRUE(dalvex::testing::StartVirtualBed());
    ASSERT_TRUE(dalvex::testing::PlugHidraw(31, kVendor, 0x0042, Collection(0x4A00, 0, 8, 8)));
    dalvex::HidLink link;
    ASSERT_TRUE(link.Locate(kVendor, 0xFF45, 0x4A00));
    std::vector<int> sentinels;
    for (int cycle = 0; cycle < 40; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_EQ(link.OpenLocated(), dalvex::HidLink::Opening::Opened);
        std::thread reader([&] {
            std::uint8_t message[1024];
            std::int32_t length = 1024;
            EXPECT_EQ(link.ReadMessage(message, length), 0);
        });
        std::thread writer([&] {
            const std::uint8_t payload[] = {1, 2};
            link.WriteReport(payload, sizeof payload);  // taken, or cut short by Close
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (cycle % 10)));
        std::int32_t other = 0;
        std::thread closer([&] { other = link.CloseLink(); });
        EXPECT_EQ(link.CloseLink(), 1);
        closer.join();
        reader.join();
        writer.join();
        EXPECT_EQ(other, 1);
        EXPECT_EQ(link.held().read, host::kNoChannel);
        EXPECT_EQ(link.held().readWake, nullptr);
        // Reuses the lowest free descriptor: the one a late second close() would hit.
        sentinels.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_GE(sentinels.back(), 0);
        dalvex::testing::TakeWritten(31, 0);
    }
    for (const int fd : sentinels) {
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed by the link";
        ::close(fd);
    }
    dalvex::testing::UnplugHidraw(31);
}

}  // namespace
}  // namespace dalvex

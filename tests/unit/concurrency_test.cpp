// Runs under every preset; its purpose shows under ThreadSanitizer, which reports a data race if
// the read mode were a plain byte.
#include <atomic>
#include <thread>

#include "sim_fixture.h"

namespace dalvex {
namespace {

class Concurrency : public testing::SimTest {};

TEST_F(Concurrency, SetPacketModeMayRunWhileAReadIsInProgress) {
    HidLink link;
    OpenScanner(link);
    std::vector<std::uint8_t> report(64, 0);
    report[1] = 8;
    report[2] = 0x40;
    for (int i = 0; i < 2000; ++i) world().arrivals.push_back(sim::Report(report));

    std::atomic<bool> reading{true};
    std::thread setter([&] {
        std::uint8_t mode = 0;
        while (reading.load()) link.SetPacketMode(mode ^= 1);
    });
    std::uint8_t message[1024];
    int messages = 0;
    for (int i = 0; i < 500; ++i) {
        std::int32_t length = 1024;
        messages += link.ReadMessage(message, length);
        ASSERT_TRUE(length == 9 || length == 3 || length == 1024) << length;
    }
    reading = false;
    setter.join();
    EXPECT_EQ(messages, 500);
    link.CloseLink();
}

}  // namespace
}  // namespace dalvex

// One reader, one writer and a third thread that flips the read mode and asks whether the device
// is present, all on one link: every report arrives once and in order, each way. Its purpose
// shows fully under ThreadSanitizer.
#include <atomic>
#include <thread>

#include "sim_fixture.h"

namespace dalvex {
namespace {

constexpr std::uint32_t kReports = 10000;

// A flagged last packet whose payload is the number: raw mode takes bytes 0..9 (the number at
// 6), packet mode bytes 6..9, so either mode gives the number back.
std::vector<std::uint8_t> Numbered(std::uint32_t n) {
    return {0,
            9,
            0x40,
            0,
            0,
            0,
            static_cast<std::uint8_t>(n),
            static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24)};
}

std::uint32_t Number(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

class ConcurrentExchange : public testing::SimTest {};

TEST_F(ConcurrentExchange, NothingIsLostDuplicatedOrReorderedEitherWay) {
    HidLink link;
    OpenScanner(link);
    for (std::uint32_t n = 0; n < kReports; ++n)
        world().arrivals.push_back(sim::Report(Numbered(n)));

    std::atomic<int> running{2};
    std::vector<std::uint32_t> received;
    std::thread reader([&] {
        std::uint8_t message[1024];
        while (received.size() < kReports) {
            std::int32_t length = 1024;
            if (link.ReadMessage(message, length) != 1) break;
            if (length == 10) {
                received.push_back(Number(message + 6));
            } else if (length == 4) {
                received.push_back(Number(message));
            } else {
                break;
            }
        }
        --running;
    });
    std::uint32_t writesFailed = 0;
    std::thread writer([&] {
        for (std::uint32_t n = 0; n < kReports; ++n) {
            const std::vector<std::uint8_t> payload = Numbered(n);
            if (link.WriteReport(payload.data() + 6, 4) != 1) ++writesFailed;
        }
        --running;
    });
    int probes = 0;
    std::uint8_t mode = 0;
    do {
        link.SetPacketMode(mode ^= 1);
        if (!HidLink::Probe(testing::kVendor, testing::kPage, testing::kScanner)) break;
        ++probes;
    } while (running.load() > 0);
    reader.join();
    writer.join();
    link.CloseLink();

    ASSERT_EQ(received.size(), kReports);
    for (std::uint32_t n = 0; n < kReports; ++n) ASSERT_EQ(received[n], n) << "report " << n;
    EXPECT_EQ(writesFailed, 0u);
    ASSERT_EQ(world().written.size(), kReports);
    for (std::uint32_t n = 0; n < kReports; ++n) {
        ASSERT_EQ(Number(world().written[n].data() + 1), n) << "write " << n;
    }
    EXPECT_GT(probes, 0);
    EXPECT_EQ(world().channels + world().wakes + world().queryHandles + world().sets, 0);
}

}  // namespace
}  // namespace dalvex

#include "hid_link.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace dalvex {

HidLink::HidLink()
    : devicePath_{},
      vendorId_(-1),
      productId_(-1),
      usage_(0),
      usagePage_(0),
      caps_{},
      readHandle_(host::kNoChannel),
      writeHandle_(host::kNoChannel),
      located_(false),
      readWake_(nullptr),
      writeWake_(nullptr),
      inReport_{},
      outReport_{},
      packetMode_(kRawMode),
      closing_(false),
      reading_(0),
      writing_(0) {}

HidLink::~HidLink() = default;

HidLink::Opening HidLink::Open(std::int32_t vendor, std::int32_t page, const std::int32_t* usages,
                               std::size_t count) {
    CloseLink();
    for (std::size_t i = 0; i < count; ++i) {
        if (Locate(vendor, page, usages[i])) return OpenLocated();
    }
    return Opening::NotLocated;
}

HidLink::Opening HidLink::OpenLocated() {
    if (!located_) return Opening::NotLocated;
    return OpenChannels(devicePath_) ? Opening::Opened : Opening::ChannelsFailed;
}

namespace {

// How CloseLink waits for a read or write to leave, and a second CloseLink for the first: a few
// yields for the usual case (a wait that returns at once when woken), then short sleeps, so that a
// slow cancellation (a driver's, or a write held inside the kernel) costs no core. A whole
// millisecond: Windows' runtime sleeps in whole milliseconds, and a shorter step would become
// Sleep(0), a mere yield.
constexpr int kYieldsBeforeSleeping = 64;
constexpr std::chrono::milliseconds kLeaveStep{1};

template <typename Done>
void AwaitWithoutSpinning(Done done) {
    for (int round = 0; !done(); ++round) {
        if (round < kYieldsBeforeSleeping) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(kLeaveStep);
        }
    }
}

// Creates the side's wake unless it exists; a failed creation is retried by the next open.
bool EnsureWake(host::Wake& wake) {
    if (wake == nullptr) wake = host::CreateWake();
    return wake != nullptr;
}

}  // namespace

bool HidLink::OpenChannels(const char* path) {
    // A channel that failed to open stays kNoChannel: its reads and writes fail.
    readHandle_ = host::OpenChannel(path, host::Access::Read);
    writeHandle_ = host::OpenChannel(path, host::Access::Write);
    const bool readWake = EnsureWake(readWake_);
    const bool writeWake = EnsureWake(writeWake_);
    return readHandle_ != host::kNoChannel && writeHandle_ != host::kNoChannel && readWake &&
           writeWake;
}

std::int32_t HidLink::CloseLink() {
    // One CloseLink at a time: a second waits until the first has released everything, then finds
    // nothing left to release, so no handle is closed twice.
    AwaitWithoutSpinning([this] {
        bool open = false;
        return closing_.compare_exchange_strong(open, true);
    });
    // Paired with the admit-then-look of ReadMessage and WriteReport (all sequentially
    // consistent): a read or write either sees `closing_` and leaves, or is seen here and woken.
    // The wake stays set, so one that comes before the read's wait still ends it.
    if (reading_.load() != 0) host::SetWake(readWake_);
    if (writing_.load() != 0) host::SetWake(writeWake_);
    // They leave within a cancellation; no lock is held and no thread started for it.
    AwaitWithoutSpinning([this] { return reading_.load() == 0 && writing_.load() == 0; });

    if (readHandle_ != host::kNoChannel) {
        host::CloseChannel(readHandle_);
        readHandle_ = host::kNoChannel;
    }
    if (writeHandle_ != host::kNoChannel) {
        host::CloseChannel(writeHandle_);
        writeHandle_ = host::kNoChannel;
    }
    if (readWake_ != nullptr) {
        host::CloseWake(readWake_);
        readWake_ = nullptr;
    }
    if (writeWake_ != nullptr) {
        host::CloseWake(writeWake_);
        writeWake_ = nullptr;
    }
    closing_.store(false);
    return 1;
}

std::uint8_t HidLink::SetPacketMode(std::uint8_t mode) {
    packetMode_.store(mode, std::memory_order_relaxed);
    return mode;
}

}  // namespace dalvex

#include "hid_link.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace dalvex {

std::uint32_t ReadWaitMs(host::Version version) {
    return version.major == 5 && version.minor == 0 ? kReadWaitMsWindows2000 : kReadWaitMs;
}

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
      readEvent_(nullptr),
      readOverlapped_{},
      writeEvent_(nullptr),
      writeOverlapped_{},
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

// How CloseLink waits for a read or write to leave: a few yields for the usual case (a wait that
// returns at once when woken), then short sleeps, so that a slow cancellation (a driver's, or a
// write held inside the kernel) costs no core. A whole millisecond: Windows' runtime sleeps in
// whole milliseconds, and a shorter step would become Sleep(0), a mere yield.
constexpr int kYieldsBeforeSleeping = 64;
constexpr std::chrono::milliseconds kLeaveStep{1};

// Creates the side's event unless it exists; a failed creation is retried by the next open.
bool EnsureEvent(host::Event& event, host::Overlapped& overlapped) {
    if (event != nullptr) return true;
    event = host::CreateCompletionEvent();
    overlapped.event = event;
    overlapped.offset = 0;
    overlapped.offsetHigh = 0;
    return event != nullptr;
}

}  // namespace

bool HidLink::OpenChannels(const char* path) {
    // A channel that failed to open stays kNoChannel: its reads and writes fail.
    readHandle_ = host::OpenChannel(path, host::Access::Read);
    writeHandle_ = host::OpenChannel(path, host::Access::Write);
    const bool readEvent = EnsureEvent(readEvent_, readOverlapped_);
    const bool writeEvent = EnsureEvent(writeEvent_, writeOverlapped_);
    return readHandle_ != host::kNoChannel && writeHandle_ != host::kNoChannel && readEvent &&
           writeEvent;
}

std::int32_t HidLink::CloseLink() {
    // Paired with the count-then-look of ReadMessage and WriteReport (all sequentially
    // consistent): a read or write either sees `closing_` and leaves, or is counted here and
    // woken. A wake can only follow its start, and each rechecks `closing_` after the start.
    closing_.store(true);
    if (reading_.load() != 0) host::WakeWait(readEvent_);
    if (writing_.load() != 0) host::WakeWait(writeEvent_);
    // They leave within a cancellation; no lock is held and no thread started for it.
    for (int round = 0; reading_.load() != 0 || writing_.load() != 0; ++round) {
        if (round < kYieldsBeforeSleeping) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(kLeaveStep);
        }
    }

    if (readHandle_ != host::kNoChannel) {
        host::CloseChannel(readHandle_);
        readHandle_ = host::kNoChannel;
    }
    if (writeHandle_ != host::kNoChannel) {
        host::CloseChannel(writeHandle_);
        writeHandle_ = host::kNoChannel;
    }
    if (readEvent_ != nullptr) {
        host::CloseEvent(readEvent_);
        readEvent_ = nullptr;
    }
    if (writeEvent_ != nullptr) {
        host::CloseEvent(writeEvent_);
        writeEvent_ = nullptr;
    }
    closing_.store(false);
    return 1;
}

std::uint8_t HidLink::SetPacketMode(std::uint8_t mode) {
    packetMode_.store(mode, std::memory_order_relaxed);
    return mode;
}

}  // namespace dalvex

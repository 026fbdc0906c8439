#include "hid_link.h"

#include <cstring>
#include <thread>

namespace dalvex {

std::uint32_t ReadWaitMs(host::Version version) {
    return version.major == 5 && version.minor == 0 ? kReadWaitMsWindows2000 : kReadWaitMs;
}

HidLink::HidLink()
    : devicePath{},
      vendorId(-1),
      productId(-1),
      usage(0),
      usagePage(0),
      caps{},
      readHandle(host::kNoChannel),
      writeHandle(host::kNoChannel),
      located(0),
      readEvent(nullptr),
      readOverlapped{},
      writeEvent(nullptr),
      writeOverlapped{},
      inReport{},
      outReport{},
      packetMode(kRawMode),
      closing(false),
      reading(0),
      writing(0) {}

HidLink::~HidLink() = default;

std::int32_t HidLink::OpenLocated() {
    if (located == 0 || devicePath[0] == '\0') return 0;
    OpenChannels(devicePath);
    return 1;
}

namespace {

// Creates the side's event unless it exists; a failed creation is retried by the next open.
void EnsureEvent(host::Event& event, host::Overlapped& overlapped) {
    if (event != nullptr) return;
    event = host::CreateCompletionEvent();
    overlapped.event = event;
    overlapped.offset = 0;
    overlapped.offsetHigh = 0;
}

}  // namespace

void HidLink::OpenChannels(const char* path) {
    // Stored untested: a channel that failed to open shows as kNoChannel at the first read/write.
    readHandle = host::OpenChannel(path, host::Access::Read);
    writeHandle = host::OpenChannel(path, host::Access::Write);
    EnsureEvent(readEvent, readOverlapped);
    EnsureEvent(writeEvent, writeOverlapped);
}

std::int32_t HidLink::CloseLink() {
    // Paired with the count-then-look of ReadMessage and WriteReport (all sequentially
    // consistent): a read or write either sees `closing` and leaves, or is counted here and woken.
    // A wake can only follow its start, and each rechecks `closing` after the start.
    closing.store(true);
    if (reading.load() != 0) host::WakeWait(readEvent);
    if (writing.load() != 0) host::WakeWait(writeEvent);
    // They leave within a cancellation; no lock is held and no thread started for it.
    while (reading.load() != 0 || writing.load() != 0) std::this_thread::yield();

    if (readHandle != host::kNoChannel) {
        host::CloseChannel(readHandle);
        readHandle = host::kNoChannel;
    }
    if (writeHandle != host::kNoChannel) {
        host::CloseChannel(writeHandle);
        writeHandle = host::kNoChannel;
    }
    if (readEvent != nullptr) {
        host::CloseEvent(readEvent);
        readEvent = nullptr;
    }
    if (writeEvent != nullptr) {
        host::CloseEvent(writeEvent);
        writeEvent = nullptr;
    }
    closing.store(false);
    return 1;
}

std::uint8_t HidLink::SetPacketMode(std::uint8_t mode) {
    packetMode.store(mode, std::memory_order_relaxed);
    return mode;
}

}  // namespace dalvex

// The one device link of Dalvex: the located device, its two channels and the report buffers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "message_assembly.h"

namespace dalvex {

// Buffer sizes the whole library is built around.
inline constexpr std::size_t kPathCapacity = 1025;   // 1024 characters and the NUL
inline constexpr std::size_t kReportCapacity = 256;  // one report, its id byte included
inline constexpr std::uint32_t kMaxPayload = kReportCapacity - 1;

// Read waits in milliseconds, by host version (see ReadWaitMs), and the write wait.
inline constexpr std::uint32_t kReadWaitMs = 500;
inline constexpr std::uint32_t kReadWaitMsWindows2000 = 1500;
inline constexpr std::uint32_t kWriteWaitMs = 6000;

// The read wait for a host version: 1500 ms on 5.0, 500 ms everywhere else. Older hosts and a
// failed version query (0.0) get the modern wait too, so every read is waited for.
std::uint32_t ReadWaitMs(host::Version version);

class HidLink {
public:
    HidLink();
    virtual ~HidLink();  // releases nothing: the handles of a link still open stay with the process

    HidLink(const HidLink&) = delete;
    HidLink& operator=(const HidLink&) = delete;

    // Discovery. Locate records the first interface that matches in the link and returns the
    // new `located`; Probe answers whether one is present and touches nothing.
    bool Locate(std::int32_t vendor, std::int32_t usagePage, std::int32_t usage);
    static bool Probe(std::int32_t vendor, std::int32_t usagePage, std::int32_t usage);
    static bool QueryCaps(host::Channel query, host::Capabilities& caps);

    // What opening the located device came to. A device whose channels or events could not all
    // be opened still counts as opened for the caller; its reads and writes then fail.
    enum class Opening : std::uint8_t { NotLocated, Opened, ChannelsFailed };

    // Lifecycle. CloseLink may run while a ReadMessage and a WriteReport are in progress on other
    // threads: it wakes their waits and releases nothing until both have left the link.
    Opening OpenLocated();
    std::int32_t CloseLink();
    std::uint8_t SetPacketMode(std::uint8_t mode);

    // Report exchange. ReadMessage takes the capacity of `message` in `messageLength` and, when
    // it answers 1, leaves the message length there. WriteReport sends one output report.
    std::int32_t ReadMessage(std::uint8_t* message, std::int32_t& messageLength);
    std::int32_t WriteReport(const std::uint8_t* payload, std::uint32_t length);

    // What the link holds, for the device lister and the tests.
    bool located() const { return located_; }
    const char* path() const { return devicePath_; }
    const host::Capabilities& caps() const { return caps_; }
    std::uint8_t packetMode() const { return packetMode_.load(std::memory_order_relaxed); }
    struct Identity {
        std::int32_t vendorId;  // the vendor the last Locate sought, whatever it found
        std::int32_t productId;
        std::int32_t usage;
        std::int32_t usagePage;
    };
    Identity identity() const { return {vendorId_, productId_, usage_, usagePage_}; }
    struct Held {
        host::Channel read;
        host::Channel write;
        host::Event readEvent;
        host::Event writeEvent;
    };
    Held held() const { return {readHandle_, writeHandle_, readEvent_, writeEvent_}; }

    // Closes what is open, then locates the first interface of the vendor and usage page whose
    // usage is the earliest of `usages` that any interface has, and opens it. Open on an open link
    // thus never leaves its channels behind, nor stands in the way of its own exclusive query.
    Opening Open(std::int32_t vendor, std::int32_t usagePage, const std::int32_t* usages,
                 std::size_t count);

private:
    // True when both channels and both events are open.
    bool OpenChannels(const char* path);
    // After a read or write failed: waits out the read wait on the side's wake alone.
    void PaceAfterFailure(host::Event event);

    char devicePath_[kPathCapacity];
    std::int32_t vendorId_;
    std::int32_t productId_;
    std::int32_t usage_;
    std::int32_t usagePage_;
    host::Capabilities caps_;
    host::Channel readHandle_;
    host::Channel writeHandle_;
    bool located_;
    host::Event readEvent_;
    host::Overlapped readOverlapped_;
    host::Event writeEvent_;
    host::Overlapped writeOverlapped_;
    std::uint8_t inReport_[kReportCapacity];
    std::uint8_t outReport_[kReportCapacity];
    // Written by SetMode while a read may be running on another thread.
    std::atomic<std::uint8_t> packetMode_;
    // Set while CloseLink wakes and waits out the read and the write; they leave when they see it.
    std::atomic<bool> closing_;
    // Reads and writes inside the link, counted from before they look at `closing_`.
    std::atomic<std::int32_t> reading_;
    std::atomic<std::int32_t> writing_;
};

}  // namespace dalvex

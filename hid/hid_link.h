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

// The write wait in milliseconds; the read wait is the host's (host::ReadWaitMs).
inline constexpr std::uint32_t kWriteWaitMs = 6000;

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

    // What opening the located device came to. A device whose channels or wakes could not all
    // be opened still counts as opened for the caller; its reads and writes then fail.
    enum class Opening : std::uint8_t { NotLocated, Opened, ChannelsFailed };

    // Lifecycle. CloseLink may run while a ReadMessage and a WriteReport are in progress on other
    // threads: it wakes their waits and releases nothing until both have left the link. Two
    // CloseLink calls at once are served one after the other.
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
        host::Wake readWake;
        host::Wake writeWake;
    };
    Held held() const { return {readHandle_, writeHandle_, readWake_, writeWake_}; }

    // Closes what is open, then locates the first interface of the vendor and usage page whose
    // usage is the earliest of `usages` that any interface has, and opens it. Open on an open link
    // thus never leaves its channels behind, nor stands in the way of its own exclusive query.
    Opening Open(std::int32_t vendor, std::int32_t usagePage, const std::int32_t* usages,
                 std::size_t count);

private:
    // True when both channels and both wakes are open.
    bool OpenChannels(const char* path);
    // After a read or write failed: waits out the read wait on the side's wake alone.
    void PaceAfterFailure(host::Wake wake);

    char devicePath_[kPathCapacity];
    std::int32_t vendorId_;
    std::int32_t productId_;
    std::int32_t usage_;
    std::int32_t usagePage_;
    host::Capabilities caps_;
    host::Channel readHandle_;
    host::Channel writeHandle_;
    bool located_;
    // Each side's wake: set by CloseLink to end that side's wait. On Windows it carries the
    // side's completion event.
    host::Wake readWake_;
    host::Wake writeWake_;
    std::uint8_t inReport_[kReportCapacity];
    std::uint8_t outReport_[kReportCapacity];
    // Written by SetMode while a read may be running on another thread.
    std::atomic<std::uint8_t> packetMode_;
    // The Close handshake. `closing_` is set, by compare-and-swap, for the whole of one CloseLink:
    // a read or write that sees it leaves, and a second CloseLink waits until it is clear.
    // `reading_` and `writing_` are 1 while a read (write) is admitted, 0 otherwise; a read is
    // admitted by swapping 0 for 1, so a refusal leaves no trace.
    std::atomic<bool> closing_;
    std::atomic<std::int32_t> reading_;
    std::atomic<std::int32_t> writing_;
};

}  // namespace dalvex

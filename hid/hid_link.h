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
    std::int32_t Locate(std::int32_t vendor, std::int32_t usagePage, std::int32_t usage);
    static bool Probe(std::int32_t vendor, std::int32_t usagePage, std::int32_t usage);
    static bool QueryCaps(host::Channel query, host::Capabilities& caps);

    // Lifecycle. CloseLink may run while a ReadMessage and a WriteReport are in progress on other
    // threads: it wakes their waits and releases nothing until both have left the link.
    std::int32_t OpenLocated();
    void OpenChannels(const char* path);
    std::int32_t CloseLink();
    std::uint8_t SetPacketMode(std::uint8_t mode);

    // Report exchange. ReadMessage takes the capacity of `message` in `messageLength` and, when
    // it answers 1, leaves the message length there. WriteReport sends one output report.
    std::int32_t ReadMessage(std::uint8_t* message, std::int32_t& messageLength);
    std::int32_t WriteReport(const std::uint8_t* payload, std::uint32_t length);

    char devicePath[kPathCapacity];
    std::int32_t vendorId;
    std::int32_t productId;
    std::int32_t usage;
    std::int32_t usagePage;
    host::Capabilities caps;
    host::Channel readHandle;
    host::Channel writeHandle;
    std::int32_t located;
    host::Event readEvent;
    host::Overlapped readOverlapped;
    host::Event writeEvent;
    host::Overlapped writeOverlapped;
    std::uint8_t inReport[kReportCapacity];
    std::uint8_t outReport[kReportCapacity];
    // Written by SetMode while a read may be running on another thread.
    std::atomic<std::uint8_t> packetMode;
    // Set while CloseLink wakes and waits out the read and the write; they leave when they see it.
    std::atomic<bool> closing;
    // Reads and writes inside the link, counted from before they look at `closing`.
    std::atomic<std::int32_t> reading;
    std::atomic<std::int32_t> writing;
};

}  // namespace dalvex

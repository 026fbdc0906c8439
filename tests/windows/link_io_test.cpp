// The link's reads and writes through the Win32 host, with the channels' kernel32 calls doubled
// (io_doubles.h) and the device found by the discovery doubles: edges of overlapped I/O that a
// real device meets once in a long while, made to happen on every run.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "api_doubles.h"
#include "check.h"
#include "hid_link.h"
#include "io_doubles.h"

namespace {

using io_doubles::Bytes;
using io_doubles::Step;

constexpr std::int32_t kVendor = 0x1234;
constexpr std::int32_t kPage = 0xFF45;
constexpr std::int32_t kScanner = 0x4A00;

// A flagged packet of payload `tag`, `tag + 1` with `more` packets to come.
Bytes Packet(std::uint8_t more, std::uint8_t tag) {
    return {0, 7, 0x40, 0, 0, more, tag, static_cast<std::uint8_t>(tag + 1)};
}

// A raw report whose message is its first five bytes.
Bytes Raw(std::uint8_t tag) {
    return {0, 4, tag, tag, tag};
}

struct Message {
    std::int32_t result;
    Bytes bytes;
};

class Fixture {
public:
    Fixture() {
        doubles::Reset();
        io_doubles::Reset();
        doubles::TheWorld().interfaces = {{std::string(doubles::kPathPrefix) + "scanner",
                                           static_cast<std::uint16_t>(kVendor), kScanner, kPage}};
    }
    ~Fixture() { link.CloseLink(); }

    bool Open() {
        return link.Locate(kVendor, kPage, kScanner) == 1 &&
               link.OpenLocated() != dalvex::HidLink::Opening::NotLocated;
    }

    Message Read() {
        std::uint8_t message[1024];
        std::int32_t length = 1024;
        const std::int32_t result = link.ReadMessage(message, length);
        return {result, result == 1 ? Bytes(message, message + length) : Bytes{}};
    }

    std::int32_t Write(std::uint8_t tag) {
        const std::uint8_t payload[2] = {tag, tag};
        return link.WriteReport(payload, sizeof payload);
    }

    dalvex::HidLink link;
};

DWORD Since(DWORD start) {
    return GetTickCount() - start;
}

// The driver completes the read after WaitForSingleObject ran out and before CancelIo reached it:
// CancelIo has nothing to cancel, and the record holds a finished read with its report.
void AReadCompletedInTheCancelsShadowIsDelivered() {
    check::Case("raw read completed in the cancel's shadow");
    {
        Fixture f;
        if (!CHECK(f.Open())) return;
        io_doubles::TheWorld().reads = {{Step::DuringCancel, Raw(0x31)}, {Step::Now, Raw(0x32)}};
        const Message first = f.Read();
        CHECK(first.result == 1);
        CHECK(first.bytes == Raw(0x31));
        const Message second = f.Read();
        CHECK(second.bytes == Raw(0x32));
        CHECK(f.Read().result == 0);  // nothing twice
    }
    check::Case("packet read completed in the cancel's shadow: the message goes on");
    {
        Fixture f;
        if (!CHECK(f.Open())) return;
        f.link.SetPacketMode(1);
        io_doubles::TheWorld().reads = {{Step::Now, Packet(2, 0x10)},
                                        {Step::DuringCancel, Packet(1, 0x20)},
                                        {Step::Now, Packet(0, 0x30)}};
        const Message message = f.Read();
        CHECK(message.result == 1);
        CHECK(message.bytes == (Bytes{0x10, 0x11, 0x20, 0x21, 0x30, 0x31}));
        CHECK(f.Read().result == 0);  // no tail passes for a message of its own
        // The host asked the record after its cancel.
        const std::vector<std::string>& log = io_doubles::TheWorld().log;
        bool askedAfterCancel = false;
        for (std::size_t i = 0; i + 1 < log.size(); ++i) {
            if (log[i] == "CancelIo" && log[i + 1] == "GetOverlappedResult")
                askedAfterCancel = true;
        }
        CHECK(askedAfterCancel);
    }
}

void AWriteCompletedInTheCancelsShadowAnswersTrue() {
    check::Case("write completed in the cancel's shadow");
    Fixture f;
    if (!CHECK(f.Open())) return;
    // Sent: a caller told false would send it again.
    io_doubles::TheWorld().writes = {Step::DuringCancel, Step::Never};
    CHECK(f.Write(0x41) == 1);
    CHECK(io_doubles::TheWorld().written.size() == 1);
    CHECK(f.Write(0x42) == 0);  // one that really was cancelled
    CHECK(io_doubles::TheWorld().written.size() == 1);
}

struct CloseLater {
    dalvex::HidLink* link;
    DWORD afterMs;
};

DWORD WINAPI CloseSoon(void* argument) {
    const auto* close = static_cast<CloseLater*>(argument);
    Sleep(close->afterMs);
    close->link->CloseLink();
    return 0;
}

// Open is true when the device was found, also when its read channel could not be opened. The
// reads then fail, each after the usual pace, and Close ends a pace at once.
void AReadWithoutAReadChannelIsPacedAndCloseEndsThePace() {
    check::Case("read without a read channel: paced");
    Fixture f;
    doubles::TheWorld().refusedAccess = GENERIC_READ;
    if (!CHECK(f.Open())) return;
    CHECK(f.link.held().read == dalvex::host::kNoChannel);
    DWORD start = GetTickCount();
    CHECK(f.Read().result == 0);
    const DWORD paced = Since(start);
    CHECK(paced >= 450 && paced < 3000);
    start = GetTickCount();
    CHECK(f.Read().result == 0);
    CHECK(Since(start) >= 450);
    io_doubles::TheWorld().writes = {Step::Now};
    CHECK(f.Write(0x51) == 1);  // the write side is whole

    check::Case("read without a read channel: Close ends the pace");
    CloseLater close{&f.link, 100};
    HANDLE closer = CreateThread(nullptr, 0, CloseSoon, &close, 0, nullptr);
    if (!CHECK(closer != nullptr)) return;
    start = GetTickCount();
    CHECK(f.Read().result == 0);
    const DWORD ended = Since(start);
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    CHECK(ended < 400);
    CHECK(io_doubles::CountLogged("ReadFile") == 0);

    check::Case("read without a read channel: Windows 2000's pace");
    io_doubles::TheWorld().major = 5;
    io_doubles::TheWorld().minor = 0;
    if (!CHECK(f.Open())) return;
    start = GetTickCount();
    CHECK(f.Read().result == 0);
    CHECK(Since(start) >= 1450);
}

// Without an event nothing starts: a read would take a report and throw it away, a write would
// send a report and answer false.
void NoReadOrWriteStartsWithoutAnEvent() {
    check::Case("no I/O without an event");
    Fixture f;
    io_doubles::TheWorld().eventsFail = true;
    if (!CHECK(f.Open())) return;
    io_doubles::TheWorld().reads = {{Step::Now, Raw(0x61)}};
    io_doubles::TheWorld().writes = {Step::Now};
    CHECK(f.Read().result == 0);
    CHECK(f.Write(0x62) == 0);
    CHECK(io_doubles::TheWorld().withoutEvent == 0);
    CHECK(io_doubles::CountLogged("ReadFile") == 0);
    CHECK(io_doubles::CountLogged("WriteFile") == 0);
    CHECK(io_doubles::TheWorld().reads.size() == 1);  // the device keeps its report
    CHECK(io_doubles::TheWorld().written.empty());

    check::Case("no I/O without an event: the next open creates them");
    io_doubles::TheWorld().eventsFail = false;
    f.link.CloseLink();
    if (!CHECK(f.Open())) return;
    const Message message = f.Read();
    CHECK(message.result == 1 && message.bytes == Raw(0x61));
    CHECK(f.Write(0x63) == 1);
}

// A silent read, as specified: ReadFile, the wait, CancelIo, and the record asked once the
// cancellation is final; the caller gets nothing and the pace follows no silence.
void ASilentReadIsCancelledAndGivesNothing() {
    check::Case("silent read");
    Fixture f;
    if (!CHECK(f.Open())) return;
    const DWORD start = GetTickCount();
    CHECK(f.Read().result == 0);
    const DWORD waited = Since(start);
    CHECK(waited >= 450 && waited < 1000);
    CHECK(io_doubles::TheWorld().log ==
          (std::vector<std::string>{"ReadFile 64", "CancelIo", "GetOverlappedResult"}));
}

}  // namespace

int main() {
    AReadCompletedInTheCancelsShadowIsDelivered();
    AWriteCompletedInTheCancelsShadowAnswersTrue();
    AReadWithoutAReadChannelIsPacedAndCloseEndsThePace();
    NoReadOrWriteStartsWithoutAnEvent();
    ASilentReadIsCancelledAndGivesNothing();
    return check::Summary();
}

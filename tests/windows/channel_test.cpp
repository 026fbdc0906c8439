// The Win32 host's channel operations against a named pipe standing in for the device.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "host/host.h"

namespace host = dalvex::host;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kReportLength = 8;
constexpr std::uint8_t kUntouched = 0xEE;
constexpr std::uint32_t kSettleMs = 5000;  // generous: only a broken host waits this long

// The device side: the server end of a byte pipe, written and read synchronously.
class PipeDevice {
public:
    PipeDevice(const char* tag, DWORD inboundBuffer)
        : path_("\\\\.\\pipe\\dalvex-" + std::string(tag) + "-" +
                std::to_string(GetCurrentProcessId())),
          server_(CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, inboundBuffer, 0, nullptr)) {}
    ~PipeDevice() {
        if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
    }
    PipeDevice(const PipeDevice&) = delete;
    PipeDevice& operator=(const PipeDevice&) = delete;

    const char* Path() const { return path_.c_str(); }
    bool Ready() const { return server_ != INVALID_HANDLE_VALUE; }

    bool Send(const Bytes& bytes) {
        DWORD written = 0;
        return WriteFile(server_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) &&
               written == bytes.size();
    }

    // The device goes away: operations pending on the other end end with an error.
    void Hangup() {
        if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
        server_ = INVALID_HANDLE_VALUE;
    }

    Bytes Receive(DWORD count) {
        Bytes bytes(count);
        DWORD got = 0;
        if (!ReadFile(server_, bytes.data(), count, &got, nullptr)) got = 0;
        bytes.resize(got);
        return bytes;
    }

private:
    std::string path_;
    HANDLE server_;
};

// One side of the link as the core holds it: a channel and its wake.
struct LinkSide {
    LinkSide(const char* path, host::Access access)
        : channel(host::OpenChannel(path, access)), wake(host::CreateWake()) {}
    ~LinkSide() {
        if (channel != host::kNoChannel) host::CloseChannel(channel);
        if (wake != nullptr) host::CloseWake(wake);
    }
    LinkSide(const LinkSide&) = delete;
    LinkSide& operator=(const LinkSide&) = delete;

    host::Outcome Read(std::uint8_t* buffer, std::uint32_t ms) {
        return host::ReadReport(channel, buffer, kReportLength, ms, wake);
    }

    host::Channel channel;
    host::Wake wake;
};

const Bytes kReport = {0x00, 0x07, 0x40, 0x41, 0x42, 0x00, 0x43, 0x44};

void ReadThatCompletes() {
    check::Case("read that completes");
    PipeDevice device("read", 4096);
    LinkSide side(device.Path(), host::Access::Read);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel && side.wake != nullptr)) return;

    std::uint8_t buffer[kReportLength];
    std::memset(buffer, kUntouched, sizeof buffer);
    // The completion event starts signalled; the start of the read must put it down, so an
    // empty pipe gives no report.
    CHECK(side.Read(buffer, 50) == host::Outcome::TimedOut);
    CHECK(buffer[0] == kUntouched);

    CHECK(device.Send(kReport));
    CHECK(side.Read(buffer, kSettleMs) == host::Outcome::Completed);
    CHECK(std::memcmp(buffer, kReport.data(), kReportLength) == 0);
}

void ReadThatTimesOutTakesNothing() {
    check::Case("read that times out takes nothing, and the next read gets the report");
    PipeDevice device("silent", 4096);
    LinkSide side(device.Path(), host::Access::Read);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    std::uint8_t buffer[kReportLength];
    std::memset(buffer, kUntouched, sizeof buffer);
    const DWORD start = GetTickCount();
    CHECK(side.Read(buffer, 100) == host::Outcome::TimedOut);
    CHECK(GetTickCount() - start >= 90);
    CHECK(device.Send(kReport));
    Sleep(50);
    CHECK(buffer[0] == kUntouched && buffer[kReportLength - 1] == kUntouched);
    CHECK(side.Read(buffer, kSettleMs) == host::Outcome::Completed);
    CHECK(std::memcmp(buffer, kReport.data(), kReportLength) == 0);
}

void OperationsThatCannotStart() {
    check::Case("read and write that cannot start fail at once");
    // A handle opened for the other direction refuses the operation at once. The still signalled
    // event must not pass for a report, and the call must not run its full time.
    const struct {
        const char* tag;
        host::Access access;
        bool write;
    } rows[] = {{"writeonly", host::Access::Write, false}, {"readonly", host::Access::Read, true}};
    for (const auto& row : rows) {
        check::Case(row.write ? "write on a read channel" : "read on a write channel");
        PipeDevice device(row.tag, 4096);
        LinkSide side(device.Path(), row.access);
        if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) continue;

        std::uint8_t buffer[kReportLength] = {};
        const ULONGLONG start = GetTickCount64();
        const host::Outcome outcome =
            row.write ? host::WriteReport(side.channel, buffer, kReportLength, kSettleMs, side.wake)
                      : side.Read(buffer, kSettleMs);
        CHECK(outcome == host::Outcome::Failed);
        CHECK(GetTickCount64() - start < kSettleMs / 2);
    }
}

DWORD WINAPI HangupSoon(void* device) {
    Sleep(100);
    static_cast<PipeDevice*>(device)->Hangup();
    return 0;
}

void OperationsThatEndWithAnError() {
    check::Case("read and write that end with an error are no report");
    // The device goes away while the operation waits: the event is signalled, but nothing was
    // read or written, so the call fails and the buffer is left as it was.
    for (const bool write : {false, true}) {
        check::Case(write ? "waiting write, device gone" : "waiting read, device gone");
        PipeDevice device(write ? "gone-w" : "gone-r", 1);
        LinkSide side(device.Path(), write ? host::Access::Write : host::Access::Read);
        if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) continue;

        std::vector<std::uint8_t> buffer(write ? 256 * 1024 : kReportLength, kUntouched);
        const auto length = static_cast<std::uint32_t>(buffer.size());
        HANDLE hangup = CreateThread(nullptr, 0, HangupSoon, &device, 0, nullptr);
        if (!CHECK(hangup != nullptr)) continue;
        const host::Outcome outcome =
            write ? host::WriteReport(side.channel, buffer.data(), length, kSettleMs, side.wake)
                  : host::ReadReport(side.channel, buffer.data(), length, kSettleMs, side.wake);
        WaitForSingleObject(hangup, INFINITE);
        CloseHandle(hangup);
        CHECK(outcome == host::Outcome::Failed);
        CHECK(buffer.front() == kUntouched && buffer.back() == kUntouched);
    }
}

void WriteThatCompletes() {
    check::Case("write that completes");
    PipeDevice device("write", 4096);
    LinkSide side(device.Path(), host::Access::Write);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    const Bytes report = {0x00, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00};
    CHECK(host::WriteReport(side.channel, report.data(), static_cast<std::uint32_t>(report.size()),
                            kSettleMs, side.wake) == host::Outcome::Completed);
    CHECK(device.Receive(static_cast<DWORD>(report.size())) == report);
}

void WriteThatTimesOut() {
    check::Case("write that times out");
    // Nobody reads the pipe and its buffer is far smaller than the write, so the write stays
    // pending like a report the device does not accept, until the host cancels it.
    PipeDevice device("stuck", 1);
    LinkSide side(device.Path(), host::Access::Write);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    const Bytes large(256 * 1024, 0x5A);
    CHECK(host::WriteReport(side.channel, large.data(), static_cast<std::uint32_t>(large.size()),
                            100, side.wake) == host::Outcome::TimedOut);
}

// Close on another thread sets the wake; the waiting thread then cancels its own operation:
// CancelIo reaches only the calling thread's I/O.
DWORD WINAPI WakeSoon(void* wake) {
    Sleep(50);
    host::SetWake(static_cast<host::Wake>(wake));
    return 0;
}

// Runs `call` while another thread sets the wake; true when it answered Woken long before its
// time, and a later call, and a pace, are woken at once too.
template <typename Call>
bool WokenPromptly(LinkSide& side, Call call) {
    HANDLE waker = CreateThread(nullptr, 0, WakeSoon, side.wake, 0, nullptr);
    if (!CHECK(waker != nullptr)) return false;
    const DWORD start = GetTickCount();
    const host::Outcome first = call();
    const host::Outcome again = call();
    const host::Outcome pace = host::WaitForWake(side.wake, kSettleMs);
    const DWORD elapsed = GetTickCount() - start;
    WaitForSingleObject(waker, INFINITE);
    CloseHandle(waker);
    return first == host::Outcome::Woken && again == host::Outcome::Woken &&
           pace == host::Outcome::Woken && elapsed < kSettleMs / 2;
}

void ReadWokenFromAnotherThread() {
    check::Case("read woken from another thread takes nothing");
    PipeDevice device("woken", 4096);
    LinkSide side(device.Path(), host::Access::Read);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    std::uint8_t buffer[kReportLength];
    std::memset(buffer, kUntouched, sizeof buffer);
    CHECK(WokenPromptly(side, [&] { return side.Read(buffer, kSettleMs); }));
    CHECK(device.Send(kReport));
    Sleep(50);
    CHECK(buffer[0] == kUntouched && buffer[kReportLength - 1] == kUntouched);
    // The wake stays set; the next open brings a fresh one, whose read gets the report.
    const host::Wake fresh = host::CreateWake();
    CHECK(host::ReadReport(side.channel, buffer, kReportLength, kSettleMs, fresh) ==
          host::Outcome::Completed);
    host::CloseWake(fresh);
    CHECK(std::memcmp(buffer, kReport.data(), kReportLength) == 0);
}

void WriteWokenFromAnotherThread() {
    check::Case("stuck write woken from another thread");
    PipeDevice device("woken-stuck", 1);
    LinkSide side(device.Path(), host::Access::Write);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    const Bytes large(256 * 1024, 0x5A);
    CHECK(WokenPromptly(side, [&] {
        return host::WriteReport(side.channel, large.data(),
                                 static_cast<std::uint32_t>(large.size()), kSettleMs, side.wake);
    }));
}

void PaceOnAFreshWake() {
    check::Case("a pace on a fresh wake lasts its time");
    // The event behind a fresh wake is created signalled, and a completion leaves it signalled:
    // neither may end a pace.
    PipeDevice device("pace", 4096);
    LinkSide side(device.Path(), host::Access::Read);
    if (!CHECK(device.Ready() && side.wake != nullptr)) return;
    DWORD start = GetTickCount();
    CHECK(host::WaitForWake(side.wake, 200) == host::Outcome::TimedOut);
    CHECK(GetTickCount() - start >= 190);
    std::uint8_t buffer[kReportLength];
    CHECK(device.Send(kReport));
    CHECK(side.Read(buffer, kSettleMs) == host::Outcome::Completed);
    start = GetTickCount();
    CHECK(host::WaitForWake(side.wake, 200) == host::Outcome::TimedOut);
    CHECK(GetTickCount() - start >= 190);
}

void EdgeValues() {
    check::Case("edge values");
    std::uint8_t buffer[kReportLength] = {};
    CHECK(host::ReadReport(host::kNoChannel, buffer, kReportLength, 0, nullptr) ==
          host::Outcome::Failed);
    CHECK(host::WaitForWake(nullptr, 0) == host::Outcome::Failed);
    // Ignored, as the seam promises: not even the thread's last error is touched.
    SetLastError(ERROR_ACCESS_DENIED);
    host::SetWake(nullptr);
    CHECK(GetLastError() == ERROR_ACCESS_DENIED);
    CHECK(host::OpenChannel("\\\\.\\pipe\\dalvex-nobody-listens", host::Access::Read) ==
          host::kNoChannel);
    CHECK(host::ReadWaitMs() == 500);
}

}  // namespace

int main() {
    ReadThatCompletes();
    ReadThatTimesOutTakesNothing();
    OperationsThatCannotStart();
    OperationsThatEndWithAnError();
    WriteThatCompletes();
    WriteThatTimesOut();
    ReadWokenFromAnotherThread();
    WriteWokenFromAnotherThread();
    PaceOnAFreshWake();
    EdgeValues();
    return check::Summary();
}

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

// One channel of the link as the core holds it: handle, completion event, overlapped record.
struct LinkSide {
    LinkSide(const char* path, host::Access access)
        : channel(host::OpenChannel(path, access)), event(host::CreateCompletionEvent()) {
        overlapped.event = event;
    }
    ~LinkSide() {
        if (channel != host::kNoChannel) host::CloseChannel(channel);
        if (event != nullptr) host::CloseEvent(event);
    }
    LinkSide(const LinkSide&) = delete;
    LinkSide& operator=(const LinkSide&) = delete;

    host::Channel channel;
    host::Event event;
    host::Overlapped overlapped;
};

bool IsFinal(const host::Overlapped& overlapped) {
    return overlapped.internal != static_cast<std::uintptr_t>(STATUS_PENDING);
}

const Bytes kReport = {0x00, 0x07, 0x40, 0x41, 0x42, 0x00, 0x43, 0x44};

// After a read was cancelled: a report sent now is not taken by it (the buffer stays as it was),
// and the next read with the same record receives it.
void ExpectNextReadTakesTheNextReport(PipeDevice& device, LinkSide& side, std::uint8_t* buffer) {
    CHECK(device.Send(kReport));
    CHECK(host::Wait(side.channel, side.overlapped, 100) == host::WaitResult::TimedOut);
    CHECK(buffer[0] == kUntouched && buffer[kReportLength - 1] == kUntouched);
    host::StartRead(side.channel, buffer, kReportLength, side.overlapped);
    CHECK(host::Wait(side.channel, side.overlapped, kSettleMs) == host::WaitResult::Completed);
    CHECK(std::memcmp(buffer, kReport.data(), kReportLength) == 0);
}

void ReadThatCompletes() {
    check::Case("read that completes");
    PipeDevice device("read", 4096);
    LinkSide side(device.Path(), host::Access::Read);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel && side.event != nullptr)) return;

    std::uint8_t buffer[kReportLength];
    std::memset(buffer, kUntouched, sizeof buffer);
    host::StartRead(side.channel, buffer, kReportLength, side.overlapped);
    // The event starts signalled; the core relies on the start of a read putting it down.
    CHECK(host::Wait(side.channel, side.overlapped, 0) == host::WaitResult::TimedOut);

    CHECK(device.Send(kReport));
    CHECK(host::Wait(side.channel, side.overlapped, kSettleMs) == host::WaitResult::Completed);
    CHECK(std::memcmp(buffer, kReport.data(), kReportLength) == 0);
}

void ReadThatTimesOut() {
    check::Case("read that times out, is cancelled and waited for");
    PipeDevice device("silent", 4096);
    LinkSide side(device.Path(), host::Access::Read);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    std::uint8_t buffer[kReportLength];
    std::memset(buffer, kUntouched, sizeof buffer);
    host::StartRead(side.channel, buffer, kReportLength, side.overlapped);
    CHECK(host::Wait(side.channel, side.overlapped, 100) == host::WaitResult::TimedOut);
    host::CancelPending(side.channel, side.overlapped);
    CHECK(IsFinal(side.overlapped));
    host::ResetEvent(side.event);

    ExpectNextReadTakesTheNextReport(device, side, buffer);
}

void OperationsThatCannotStart() {
    check::Case("read and write that cannot start fail at once");
    // A handle opened for the other direction refuses the operation at once. The still signalled
    // event must not pass for a report, the wait must not run its full time, and the
    // cancellation the core makes after a failed wait must not wait for anything.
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
        if (row.write) {
            host::StartWrite(side.channel, buffer, kReportLength, side.overlapped);
        } else {
            host::StartRead(side.channel, buffer, kReportLength, side.overlapped);
        }
        const ULONGLONG start = GetTickCount64();
        CHECK(host::Wait(side.channel, side.overlapped, kSettleMs) == host::WaitResult::Failed);
        CHECK(GetTickCount64() - start < kSettleMs / 2);
        host::CancelPending(side.channel, side.overlapped);
        CHECK(IsFinal(side.overlapped));
    }
}

void OperationsThatEndWithAnError() {
    check::Case("read and write that end with an error are no report");
    // The device goes away while the operation is pending: the event is signalled, but nothing
    // was read or written, so the wait fails and the buffer is left as it was.
    for (const bool write : {false, true}) {
        check::Case(write ? "pending write, device gone" : "pending read, device gone");
        PipeDevice device(write ? "gone-w" : "gone-r", 1);
        LinkSide side(device.Path(), write ? host::Access::Write : host::Access::Read);
        if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) continue;

        std::vector<std::uint8_t> buffer(write ? 256 * 1024 : kReportLength, kUntouched);
        const auto length = static_cast<std::uint32_t>(buffer.size());
        if (write) {
            host::StartWrite(side.channel, buffer.data(), length, side.overlapped);
        } else {
            host::StartRead(side.channel, buffer.data(), length, side.overlapped);
        }
        CHECK(host::Wait(side.channel, side.overlapped, 0) == host::WaitResult::TimedOut);
        device.Hangup();
        CHECK(host::Wait(side.channel, side.overlapped, kSettleMs) == host::WaitResult::Failed);
        CHECK(IsFinal(side.overlapped));
        CHECK(buffer.front() == kUntouched && buffer.back() == kUntouched);
    }
}

void WriteThatCompletes() {
    check::Case("write that completes");
    PipeDevice device("write", 4096);
    LinkSide side(device.Path(), host::Access::Write);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    const Bytes report = {0x00, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00};
    host::StartWrite(side.channel, report.data(), static_cast<std::uint32_t>(report.size()),
                     side.overlapped);
    CHECK(host::Wait(side.channel, side.overlapped, kSettleMs) == host::WaitResult::Completed);
    CHECK(device.Receive(static_cast<DWORD>(report.size())) == report);
}

void WriteThatTimesOut() {
    check::Case("write that times out and is cancelled");
    // Nobody reads the pipe and its buffer is far smaller than the write, so the write stays
    // pending like a report the device does not accept.
    PipeDevice device("stuck", 1);
    LinkSide side(device.Path(), host::Access::Write);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    const Bytes large(256 * 1024, 0x5A);
    host::StartWrite(side.channel, large.data(), static_cast<std::uint32_t>(large.size()),
                     side.overlapped);
    CHECK(host::Wait(side.channel, side.overlapped, 100) == host::WaitResult::TimedOut);
    host::CancelPending(side.channel, side.overlapped);
    CHECK(IsFinal(side.overlapped));
}

// Close on another thread wakes the waiting thread, which then cancels its own operation:
// CancelIo reaches only the calling thread's I/O. The event was signalled early by the wake, so
// only the record can tell that the cancellation is final.
DWORD WINAPI WakeSoon(void* event) {
    Sleep(50);
    host::WakeWait(event);
    return 0;
}

// Waits on `side` while another thread wakes it; true when the wait ended long before its time.
bool WokenPromptly(LinkSide& side) {
    HANDLE waker = CreateThread(nullptr, 0, WakeSoon, side.event, 0, nullptr);
    if (!CHECK(waker != nullptr)) return false;
    const DWORD start = GetTickCount();
    const host::WaitResult result = host::Wait(side.channel, side.overlapped, kSettleMs);
    const DWORD elapsed = GetTickCount() - start;
    WaitForSingleObject(waker, INFINITE);
    CloseHandle(waker);
    return result == host::WaitResult::Woken && elapsed < kSettleMs / 2;
}

void ReadWokenFromAnotherThread() {
    check::Case("read woken from another thread and cancelled by its own");
    PipeDevice device("woken", 4096);
    LinkSide side(device.Path(), host::Access::Read);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    std::uint8_t buffer[kReportLength];
    std::memset(buffer, kUntouched, sizeof buffer);
    host::StartRead(side.channel, buffer, kReportLength, side.overlapped);
    CHECK(WokenPromptly(side));
    host::CancelPending(side.channel, side.overlapped);
    CHECK(IsFinal(side.overlapped));
    host::ResetEvent(side.event);

    ExpectNextReadTakesTheNextReport(device, side, buffer);
}

void WriteWokenFromAnotherThread() {
    check::Case("stuck write woken from another thread and cancelled by its own");
    PipeDevice device("woken-stuck", 1);
    LinkSide side(device.Path(), host::Access::Write);
    if (!CHECK(device.Ready() && side.channel != host::kNoChannel)) return;

    const Bytes large(256 * 1024, 0x5A);
    host::StartWrite(side.channel, large.data(), static_cast<std::uint32_t>(large.size()),
                     side.overlapped);
    CHECK(WokenPromptly(side));
    host::CancelPending(side.channel, side.overlapped);
    CHECK(IsFinal(side.overlapped));
}

void EdgeValues() {
    check::Case("edge values");
    host::Overlapped noEvent{};
    CHECK(host::Wait(host::kNoChannel, noEvent, 0) == host::WaitResult::Failed);
    // Ignored, as the seam promises: not even the thread's last error is touched.
    SetLastError(ERROR_ACCESS_DENIED);
    host::ResetEvent(nullptr);
    CHECK(GetLastError() == ERROR_ACCESS_DENIED);
    CHECK(host::OpenChannel("\\\\.\\pipe\\dalvex-nobody-listens", host::Access::Read) ==
          host::kNoChannel);
    const host::Version version = host::HostVersion();
    CHECK(version.major >= 5);
}

}  // namespace

int main() {
    ReadThatCompletes();
    ReadThatTimesOut();
    OperationsThatCannotStart();
    OperationsThatEndWithAnError();
    WriteThatCompletes();
    WriteThatTimesOut();
    ReadWokenFromAnotherThread();
    WriteWokenFromAnotherThread();
    EdgeValues();
    return check::Summary();
}

/*
 * Replaces six kernel32 imports with functions that play a script for handles the discovery
 * doubles gave out, and pass other handles on to the real kernel32. A read or write takes the next
 * step from the world's queue and either finishes at once or waits in a pending list. CancelIo
 * empties that list, completing some operations and cancelling the rest. The outcome is left in
 * the caller's OVERLAPPED record, where GetOverlappedResult reads it. World and list are shared
 * and unlocked, so Reset must come before each scenario.
 */
#include "io_doubles.h"

#include <algorithm>
#include <cstring>

#include "api_doubles.h"

namespace io_doubles {
namespace {

// Values for the record's Internal field, which holds an operation's status: zero means success.
constexpr ULONG_PTR kStatusPending = 0x103;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

// An operation the device has not finished.
struct Pending {
    // Borrowed from the caller, like buffer: both must stay alive until CancelIo or Reset drops
    // the entry.
    OVERLAPPED* record = nullptr;
    Step step = Step::Never;
    std::uint8_t* buffer = nullptr;  // a read's
    Bytes report;                    // what completes a read, or what a write sends
    bool write = false;
};
std::vector<Pending> pending;

template <typename Function>
Function Real(const char* name) {
    // Asks kernel32 directly, because a plain call to ReadFile here would go through the replaced
    // import and come back to the double without end.
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

void Complete(OVERLAPPED* record, DWORD count) {
    // Status and count go in before the event is set, since a waiting thread may read the record
    // as soon as it wakes.
    record->Internal = 0;
    record->InternalHigh = count;
    SetEvent(record->hEvent);
}

// Queues an operation as overlapped I/O does: the event is put down when it starts, and
// signalled when it ends.
BOOL Start(OVERLAPPED* record, Step step, std::uint8_t* buffer, Bytes report, bool write) {
    if (record->hEvent == nullptr) ++TheWorld().withoutEvent;
    if (record->hEvent != nullptr) ResetEvent(record->hEvent);
    if (step == Step::Now) {
        if (write) TheWorld().written.push_back(report);
        if (!write) std::copy(report.begin(), report.end(), buffer);
        Complete(record, static_cast<DWORD>(report.size()));
        return TRUE;
    }
    record->Internal = kStatusPending;
    // Nothing completes a queued operation in the background, so a wait on its event runs out
    // unless CancelIo comes.
    pending.push_back({record, step, buffer, std::move(report), write});
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI FakeReadFile(HANDLE file, void* buffer, DWORD length, DWORD* count,
                         OVERLAPPED* record) {
    if (!doubles::IsScripted(file)) {
        return Real<decltype(&ReadFile)>("ReadFile")(file, buffer, length, count, record);
    }
    TheWorld().log.push_back("ReadFile " + std::to_string(length));
    // A read beyond the end of the script stays silent, as if the device had nothing to send.
    Read next{Step::Never, {}};
    if (!TheWorld().reads.empty()) {
        next = TheWorld().reads.front();
        TheWorld().reads.pop_front();
    }
    // Cut to the caller's length so that the copy can't overrun the buffer: a 70-byte report read
    // with length 64 gives 64 bytes.
    next.report.resize(std::min<std::size_t>(next.report.size(), length));
    return Start(record, next.step, static_cast<std::uint8_t*>(buffer), next.report, false);
}

BOOL WINAPI FakeWriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* count,
                          OVERLAPPED* record) {
    if (!doubles::IsScripted(file)) {
        return Real<decltype(&WriteFile)>("WriteFile")(file, buffer, length, count, record);
    }
    TheWorld().log.push_back("WriteFile " + std::to_string(length));
    Step step = Step::Never;
    if (!TheWorld().writes.empty()) {
        step = TheWorld().writes.front();
        TheWorld().writes.pop_front();
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return Start(record, step, nullptr, Bytes(bytes, bytes + length), true);
}

BOOL WINAPI FakeCancelIo(HANDLE file) {
    if (!doubles::IsScripted(file)) return Real<decltype(&CancelIo)>("CancelIo")(file);
    TheWorld().log.push_back("CancelIo");
    for (Pending& op : pending) {
        if (op.step == Step::DuringCancel) {
            // The device finished first: the operation completed, and there is nothing to cancel.
            if (op.write) TheWorld().written.push_back(op.report);
            if (!op.write) std::copy(op.report.begin(), op.report.end(), op.buffer);
            Complete(op.record, static_cast<DWORD>(op.report.size()));
        } else {
            // A cancelled operation signals its event too, so a wait for the cancellation ends.
            // Its report never reaches the written list.
            op.record->Internal = kStatusCancelled;
            SetEvent(op.record->hEvent);
        }
    }
    pending.clear();
    return TRUE;
}

BOOL WINAPI FakeGetOverlappedResult(HANDLE file, OVERLAPPED* record, DWORD* count, BOOL wait) {
    if (!doubles::IsScripted(file)) {
        return Real<decltype(&GetOverlappedResult)>("GetOverlappedResult")(file, record, count,
                                                                           wait);
    }
    TheWorld().log.push_back("GetOverlappedResult");
    // Fails at once even when wait is true, so asking too early shows as an error and not as a
    // hang.
    if (record->Internal == kStatusPending) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (record->Internal != 0) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    *count = static_cast<DWORD>(record->InternalHigh);
    return TRUE;
}

HANDLE WINAPI FakeCreateEventA(SECURITY_ATTRIBUTES* security, BOOL manual, BOOL initial,
                               const char* name) {
    if (TheWorld().eventsFail) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    return Real<decltype(&CreateEventA)>("CreateEventA")(security, manual, initial, name);
}

BOOL WINAPI FakeGetVersionExA(OSVERSIONINFOA* info) {
    info->dwMajorVersion = TheWorld().major;
    info->dwMinorVersion = TheWorld().minor;
    return TRUE;
}

}  // namespace

World& TheWorld() {
    static World world;
    return world;
}

// Forgets pending operations without signalling their events, so no thread may still be waiting on
// one.
void Reset() {
    TheWorld() = World{};
    pending.clear();
}

// Matches by prefix: "ReadFile" counts "ReadFile 64" and any other length.
int CountLogged(const std::string& prefix) {
    return static_cast<int>(std::count_if(
        TheWorld().log.begin(), TheWorld().log.end(),
        [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; }));
}

}  // namespace io_doubles

#if defined(_WIN64)
#define IMPORT(name, bytes) "__imp_" #name
#else
// The symbol a dllimport call reads its target from. The 32-bit form carries the stdcall argument
// bytes: ReadFile has five 4-byte arguments, giving "__imp__ReadFile@20".
#define IMPORT(name, bytes) "__imp__" #name "@" #bytes
#endif

extern "C" {
// Defining these pointers here makes the linker use them in place of the import library's, so
// calls through them reach the doubles from the start of the program.
decltype(&ReadFile) importReadFile asm(IMPORT(ReadFile, 20)) = io_doubles::FakeReadFile;
decltype(&WriteFile) importWriteFile asm(IMPORT(WriteFile, 20)) = io_doubles::FakeWriteFile;
decltype(&CancelIo) importCancelIo asm(IMPORT(CancelIo, 4)) = io_doubles::FakeCancelIo;
decltype(&GetOverlappedResult) importGetOverlappedResult asm(IMPORT(GetOverlappedResult, 16)) =
    io_doubles::FakeGetOverlappedResult;
decltype(&CreateEventA) importCreateEventA asm(IMPORT(CreateEventA,
                                                      16)) = io_doubles::FakeCreateEventA;
decltype(&GetVersionExA) importGetVersionExA asm(IMPORT(GetVersionExA,
                                                        4)) = io_doubles::FakeGetVersionExA;
}

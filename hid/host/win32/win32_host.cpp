// The Windows host: SetupAPI and hid.dll for discovery, kernel32 overlapped I/O for the channels.
#include "host/host.h"

// setupapi.h and the HID headers need windows.h first.
// clang-format off
#include <windows.h>
#include <setupapi.h>
// mingw-w64's HID headers lack C linkage of their own.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#include <cstddef>
#include <cstdlib>
#include <new>

namespace dalvex::host {

// The detail record's fixed part is 5 bytes in the packed 32-bit layout and 8 on 64-bit; SetupAPI
// rejects any other cbSize, including the block's own size.
#if defined(_WIN64)
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
#else
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28);
#endif
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct DeviceSet {
    HDEVINFO info;
    GUID hidGuid;
    SP_DEVICE_INTERFACE_DATA interfaceData;  // reused for every index
};

namespace {

HANDLE AsHandle(Channel channel) {
    return reinterpret_cast<HANDLE>(channel);
}
Channel AsChannel(HANDLE handle) {
    return reinterpret_cast<Channel>(handle);
}
SP_DEVICE_INTERFACE_DETAIL_DATA_A* AsDetail(InterfaceDetail* detail) {
    return reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Discovery

// SetupAPI lists interfaces without their vendor: every one is enumerated, so `vendor` is unused.
DeviceSet* BeginEnumeration(std::int32_t /*vendor*/) {
    auto* set = new (std::nothrow) DeviceSet{};
    if (set == nullptr) return nullptr;
    HidD_GetHidGuid(&set->hidGuid);
    set->info = SetupDiGetClassDevsA(&set->hidGuid, nullptr, nullptr,
                                     DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set->info == INVALID_HANDLE_VALUE) {
        delete set;
        return nullptr;
    }
    set->interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    return set;
}

bool EnumerateInterface(DeviceSet* set, std::uint32_t index) {
    return SetupDiEnumDeviceInterfaces(set->info, nullptr, &set->hidGuid, index,
                                       &set->interfaceData) != FALSE;
}

InterfaceDetail* GetInterfaceDetail(DeviceSet* set) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set->info, &set->interfaceData, nullptr, 0, &required,
                                     nullptr);
    // A size that cannot even hold the fixed part and a NUL is no answer.
    if (required <= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return nullptr;
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required));
    if (detail == nullptr) return nullptr;
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set->info, &set->interfaceData, detail, required, nullptr,
                                          nullptr)) {
        std::free(detail);
        return nullptr;
    }
    // The path ends inside the block whatever the system wrote.
    reinterpret_cast<char*>(detail)[required - 1] = '\0';
    return reinterpret_cast<InterfaceDetail*>(detail);
}

const char* DetailPath(const InterfaceDetail* detail) {
    return reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail)->DevicePath;
}

void FreeInterfaceDetail(InterfaceDetail* detail) {
    std::free(AsDetail(detail));
}

void EndEnumeration(DeviceSet* set) {
    SetupDiDestroyDeviceInfoList(set->info);
    delete set;
}

Channel OpenForQuery(const InterfaceDetail* detail, Share share) {
    const DWORD sharing = share == Share::None ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    return AsChannel(
        CreateFileA(DetailPath(detail), 0, sharing, nullptr, OPEN_EXISTING, 0, nullptr));
}

bool GetAttributes(Channel query, Attributes& attributes) {
    HIDD_ATTRIBUTES record{};
    record.Size = sizeof(HIDD_ATTRIBUTES);
    if (!HidD_GetAttributes(AsHandle(query), &record)) return false;
    attributes.vendorId = record.VendorID;
    attributes.productId = record.ProductID;
    attributes.versionNumber = record.VersionNumber;
    return true;
}

PreparsedData* GetPreparsedData(Channel query) {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!HidD_GetPreparsedData(AsHandle(query), &data)) return nullptr;
    return reinterpret_cast<PreparsedData*>(data);
}

bool GetCaps(PreparsedData* data, Capabilities& caps) {
    HIDP_CAPS record{};
    if (HidP_GetCaps(reinterpret_cast<PHIDP_PREPARSED_DATA>(data), &record) !=
        HIDP_STATUS_SUCCESS) {
        return false;
    }
    caps.usage = record.Usage;
    caps.usagePage = record.UsagePage;
    caps.inputReportByteLength = record.InputReportByteLength;
    caps.outputReportByteLength = record.OutputReportByteLength;
    return true;
}

void FreePreparsedData(PreparsedData* data) {
    HidD_FreePreparsedData(reinterpret_cast<PHIDP_PREPARSED_DATA>(data));
}

// ---------------------------------------------------------------------------------------------
// Channels

Channel OpenChannel(const char* path, Access access) {
    const DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_WRITE;
    return AsChannel(CreateFileA(path, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
}

void CloseChannel(Channel channel) {
    CloseHandle(AsHandle(channel));
}

// The wake is the side's completion event: its reads or writes are waited for on it, so setting
// it ends their wait, and the flag keeps it set across the reset that each ReadFile or WriteFile
// makes when it starts.
struct WakeObject {
    HANDLE event;
    volatile LONG set;
};

Wake CreateWake() {
    auto* wake = new (std::nothrow) WakeObject{nullptr, 0};
    if (wake == nullptr) return nullptr;
    // Unnamed: a name, even an empty one, is a lookup in the session's namespace.
    wake->event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (wake->event == nullptr) {
        delete wake;
        return nullptr;
    }
    return wake;
}

void CloseWake(Wake wake) {
    CloseHandle(wake->event);
    delete wake;
}

namespace {

bool IsSet(Wake wake) {
    return InterlockedCompareExchange(&wake->set, 0, 0) != 0;
}

}  // namespace

// Flag first: a waiter that misses the event's signal (its next start resets it) sees the flag.
void SetWake(Wake wake) {
    if (wake == nullptr) return;
    InterlockedExchange(&wake->set, 1);
    SetEvent(wake->event);
}

Outcome WaitForWake(Wake wake, std::uint32_t milliseconds) {
    if (wake == nullptr) return Outcome::Failed;
    // The event may still be signalled by the last completion, or since its creation; reset
    // before the flag is looked at, a wake that came meanwhile is not lost.
    ::ResetEvent(wake->event);
    if (IsSet(wake)) return Outcome::Woken;
    switch (WaitForSingleObject(wake->event, milliseconds)) {
        case WAIT_OBJECT_0:
            return Outcome::Woken;
        case WAIT_TIMEOUT:
            return Outcome::TimedOut;
        default:
            return Outcome::Failed;
    }
}

namespace {

constexpr DWORD kFinalCheckMs = 10;

// The driver may still write into the buffer until the operation is final. A wake may have
// signalled the event early, so the record, not the event, tells when it is final; the event is
// reset before each look, and the bounded wait covers a completion signalled before its record.
void AwaitFinal(HANDLE event, const OVERLAPPED& record) {
    for (;;) {
        ::ResetEvent(event);
        if (HasOverlappedIoCompleted(&record)) return;
        WaitForSingleObject(event, kFinalCheckMs);
    }
}

// Whether the final operation of `record` completed: a read or write that the driver finished
// before CancelIo reached it is a success like any other.
bool CompletedAfterAll(HANDLE file, OVERLAPPED& record) {
    DWORD count = 0;
    return GetOverlappedResult(file, &record, &count, FALSE) != FALSE;
}

// One overlapped read or write, waited for on the wake's event and final on return: ReadFile or
// WriteFile, WaitForSingleObject for the fixed wait, and CancelIo when the wait ran out or was
// woken. The record lives in this call, since nothing of the operation outlives it.
template <typename Start>
Outcome Transfer(Channel channel, std::uint32_t milliseconds, Wake wake, Start start) {
    if (wake == nullptr || channel == kNoChannel) return Outcome::Failed;
    if (IsSet(wake)) return Outcome::Woken;
    const HANDLE file = AsHandle(channel);
    OVERLAPPED record{};
    record.hEvent = wake->event;
    DWORD count = 0;
    if (!start(file, &count, &record) && GetLastError() != ERROR_IO_PENDING) {
        // Never queued: nothing to wait for or cancel.
        return Outcome::Failed;
    }
    // A wake whose signal the start's reset swallowed is still seen by its flag.
    const DWORD waited =
        IsSet(wake) ? WAIT_OBJECT_0 : WaitForSingleObject(wake->event, milliseconds);
    if (waited == WAIT_OBJECT_0 && HasOverlappedIoCompleted(&record)) {
        // Signalled by the completion, which may also be an error: nothing read or written. The
        // reset a wake may meet here costs nothing: its flag stays.
        ::ResetEvent(wake->event);
        return CompletedAfterAll(file, record) ? Outcome::Completed : Outcome::Failed;
    }
    // Timed out, woken, or the wait failed: the operation may be pending still. CancelIo reaches
    // only the calling thread's I/O, which is why the waiter, not Close, cancels.
    CancelIo(file);
    AwaitFinal(wake->event, record);
    if (CompletedAfterAll(file, record)) return Outcome::Completed;
    if (waited == WAIT_TIMEOUT) return Outcome::TimedOut;
    return waited == WAIT_OBJECT_0 ? Outcome::Woken : Outcome::Failed;
}

}  // namespace

Outcome ReadReport(Channel channel, std::uint8_t* buffer, std::uint32_t length,
                   std::uint32_t milliseconds, Wake wake) {
    return Transfer(channel, milliseconds, wake,
                    [&](HANDLE file, DWORD* count, OVERLAPPED* record) {
                        return ReadFile(file, buffer, length, count, record) != FALSE;
                    });
}

Outcome WriteReport(Channel channel, const std::uint8_t* buffer, std::uint32_t length,
                    std::uint32_t milliseconds, Wake wake) {
    return Transfer(channel, milliseconds, wake,
                    [&](HANDLE file, DWORD* count, OVERLAPPED* record) {
                        return WriteFile(file, buffer, length, count, record) != FALSE;
                    });
}

// Windows 2000's HID stack delivers a report later than its successors: 1500 ms there, 500 ms
// everywhere else, also where the version query fails.
std::uint32_t ReadWaitMs() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&info);
    return info.dwMajorVersion == 5 && info.dwMinorVersion == 0 ? 1500 : 500;
}

}  // namespace dalvex::host

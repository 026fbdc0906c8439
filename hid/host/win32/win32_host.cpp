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

// The core's records travel to the system unchanged.
static_assert(sizeof(Overlapped) == sizeof(OVERLAPPED));
static_assert(offsetof(Overlapped, internal) == offsetof(OVERLAPPED, Internal));
static_assert(offsetof(Overlapped, internalHigh) == offsetof(OVERLAPPED, InternalHigh));
static_assert(offsetof(Overlapped, offset) == offsetof(OVERLAPPED, Offset));
static_assert(offsetof(Overlapped, offsetHigh) == offsetof(OVERLAPPED, OffsetHigh));
static_assert(offsetof(Overlapped, event) == offsetof(OVERLAPPED, hEvent));

static_assert(sizeof(Capabilities) == sizeof(HIDP_CAPS));
static_assert(offsetof(Capabilities, usage) == offsetof(HIDP_CAPS, Usage));
static_assert(offsetof(Capabilities, usagePage) == offsetof(HIDP_CAPS, UsagePage));
static_assert(offsetof(Capabilities, inputReportByteLength) ==
              offsetof(HIDP_CAPS, InputReportByteLength));
static_assert(offsetof(Capabilities, outputReportByteLength) ==
              offsetof(HIDP_CAPS, OutputReportByteLength));
static_assert(offsetof(Capabilities, featureReportByteLength) ==
              offsetof(HIDP_CAPS, FeatureReportByteLength));
static_assert(offsetof(Capabilities, numberLinkCollectionNodes) ==
              offsetof(HIDP_CAPS, NumberLinkCollectionNodes));
static_assert(offsetof(Capabilities, numberFeatureDataIndices) ==
              offsetof(HIDP_CAPS, NumberFeatureDataIndices));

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
OVERLAPPED* AsOverlapped(Overlapped& overlapped) {
    return reinterpret_cast<OVERLAPPED*>(&overlapped);
}
SP_DEVICE_INTERFACE_DETAIL_DATA_A* AsDetail(InterfaceDetail* detail) {
    return reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail);
}

// A read or write that failed before it was queued leaves the record marked pending; mark it
// final with this status, so that its Wait fails at once instead of waiting for an operation that
// never began. The record itself carries the mark: the host keeps no state of its own per
// operation, so a read and a write may be started and waited for on two threads at once.
constexpr std::uintptr_t kStatusUnsuccessful = 0xC0000001;

void NoteStarted(BOOL started, Overlapped& overlapped) {
    const bool queued = started != FALSE || GetLastError() == ERROR_IO_PENDING;
    if (!queued) overlapped.internal = kStatusUnsuccessful;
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
    return HidP_GetCaps(reinterpret_cast<PHIDP_PREPARSED_DATA>(data),
                        reinterpret_cast<HIDP_CAPS*>(&caps)) == HIDP_STATUS_SUCCESS;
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

Event CreateCompletionEvent() {
    // Unnamed: a name, even an empty one, is a lookup in the session's namespace.
    return CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

void CloseEvent(Event event) {
    CloseHandle(event);
}

void ResetEvent(Event event) {
    if (event != nullptr) ::ResetEvent(event);
}

void StartRead(Channel channel, std::uint8_t* buffer, std::uint32_t length,
               Overlapped& overlapped) {
    DWORD count = 0;
    const BOOL started =
        ReadFile(AsHandle(channel), buffer, length, &count, AsOverlapped(overlapped));
    NoteStarted(started, overlapped);
}

void StartWrite(Channel channel, const std::uint8_t* buffer, std::uint32_t length,
                Overlapped& overlapped) {
    DWORD count = 0;
    const BOOL started =
        WriteFile(AsHandle(channel), buffer, length, &count, AsOverlapped(overlapped));
    NoteStarted(started, overlapped);
}

WaitResult Wait(Channel channel, Overlapped& overlapped, std::uint32_t milliseconds) {
    if (overlapped.event == nullptr) return WaitResult::Failed;
    // An operation that never began fails now instead of costing the whole wait.
    if (overlapped.internal == kStatusUnsuccessful) return WaitResult::Failed;
    switch (WaitForSingleObject(overlapped.event, milliseconds)) {
        case WAIT_OBJECT_0: {
            // Signalled also means ended with an error (nothing was read or written), or woken
            // while the operation is still pending.
            DWORD count = 0;
            if (GetOverlappedResult(AsHandle(channel), AsOverlapped(overlapped), &count, FALSE)) {
                return WaitResult::Completed;
            }
            return GetLastError() == ERROR_IO_INCOMPLETE ? WaitResult::Woken : WaitResult::Failed;
        }
        case WAIT_TIMEOUT:
            return WaitResult::TimedOut;
        default:
            return WaitResult::Failed;
    }
}

WaitResult WaitForWake(Event event, std::uint32_t milliseconds) {
    if (event == nullptr) return WaitResult::Failed;
    switch (WaitForSingleObject(event, milliseconds)) {
        case WAIT_OBJECT_0:
            return WaitResult::Woken;
        case WAIT_TIMEOUT:
            return WaitResult::TimedOut;
        default:
            return WaitResult::Failed;
    }
}

namespace {

constexpr DWORD kFinalCheckMs = 10;

// The driver may still write into the buffer until the operation is final. A wake may have
// signalled the event early, so the record, not the event, tells when it is final; the event is
// reset before each look, and the bounded wait covers a completion signalled before its record.
void AwaitFinal(Channel channel, Overlapped& overlapped) {
    OVERLAPPED* record = AsOverlapped(overlapped);
    if (overlapped.event == nullptr) {
        DWORD count = 0;
        GetOverlappedResult(AsHandle(channel), record, &count, TRUE);
        return;
    }
    for (;;) {
        ::ResetEvent(overlapped.event);
        if (HasOverlappedIoCompleted(record)) return;
        WaitForSingleObject(overlapped.event, kFinalCheckMs);
    }
}

}  // namespace

void CancelPending(Channel channel, Overlapped& overlapped) {
    CancelIo(AsHandle(channel));
    AwaitFinal(channel, overlapped);
}

// The waiter wakes on its own event and cancels its own operation: CancelIo reaches only the
// I/O of the calling thread, and CancelIoEx is missing on the oldest hosts.
void WakeWait(Event event) {
    if (event != nullptr) SetEvent(event);
}

Version HostVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&info);
    return {info.dwMajorVersion, info.dwMinorVersion};
}

}  // namespace dalvex::host

// The platform seam of Dalvex: every operation the portable core needs from the host.
//
// Exactly one implementation is linked into a program: win32/ (SetupAPI, hid.dll, kernel32),
// linux/ (hidraw) or the scripted host of the tests (tests/support/sim/). Each promise below is
// what the core relies on; a new host can be written from this header alone. No function here
// throws, and no host keeps state per thread: what an operation needs travels in its arguments.
#pragma once

#include <cstdint>

namespace dalvex::host {

// ---------------------------------------------------------------------------------------------
// Values

// A device handle: a query handle during discovery, or a read or write channel.
using Channel = std::intptr_t;
// "No channel". Every bit set, like Windows' INVALID_HANDLE_VALUE.
inline constexpr Channel kNoChannel = -1;

// A manual-reset completion event, or null when it does not exist.
using Event = void*;

// The record that accompanies one overlapped read or write. Same layout as Windows' OVERLAPPED,
// so the win32 host passes it through; other hosts may use `internal` and `internalHigh` for
// their own bookkeeping. The core sets `event`, `offset` and `offsetHigh` and nothing else.
struct Overlapped {
    std::uintptr_t internal = 0;
    std::uintptr_t internalHigh = 0;
    std::uint32_t offset = 0;
    std::uint32_t offsetHigh = 0;
    Event event = nullptr;
};

// The top-level capabilities of a HID interface. Same layout as Windows' HIDP_CAPS (64 bytes).
struct Capabilities {
    std::uint16_t usage = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t inputReportByteLength = 0;   // largest input report plus the report id byte
    std::uint16_t outputReportByteLength = 0;  // largest output report plus the report id byte
    std::uint16_t featureReportByteLength = 0;
    std::uint16_t reserved[17] = {};
    std::uint16_t numberLinkCollectionNodes = 0;
    std::uint16_t numberInputButtonCaps = 0;
    std::uint16_t numberInputValueCaps = 0;
    std::uint16_t numberInputDataIndices = 0;
    std::uint16_t numberOutputButtonCaps = 0;
    std::uint16_t numberOutputValueCaps = 0;
    std::uint16_t numberOutputDataIndices = 0;
    std::uint16_t numberFeatureButtonCaps = 0;
    std::uint16_t numberFeatureValueCaps = 0;
    std::uint16_t numberFeatureDataIndices = 0;
};
static_assert(sizeof(Capabilities) == 64, "Capabilities must keep the HIDP_CAPS layout");

// The identity of a HID interface (Windows' HIDD_ATTRIBUTES less its size field).
struct Attributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};

// Host-owned objects, opaque to the core.
struct DeviceSet;        // the HID interfaces present when the enumeration began
struct InterfaceDetail;  // one interface's detail record, holding its device path
struct PreparsedData;    // one interface's parsed report descriptor

// Share modes of a query open.
enum class Share : std::uint8_t {
    None,       // exclusive: discovery's Locate
    ReadWrite,  // others may read and write: discovery's Probe
};

enum class Access : std::uint8_t { Read, Write };

enum class WaitResult : std::uint8_t {
    Completed,  // the operation finished without error; for a read, the report is in the buffer
    TimedOut,   // the time ran out; the operation may still be pending
    Failed,     // the operation ended with an error or never began, or the wait itself failed
    Woken,      // WakeWait ended the wait; the operation may still be pending
};

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

// ---------------------------------------------------------------------------------------------
// Discovery. An enumeration is begun, walked by index from 0, and always ended.

// "Every vendor": an enumeration that leaves no interface out.
inline constexpr std::int32_t kAnyVendor = -1;

// Begins an enumeration of the HID interfaces present now. A host that learns an interface's
// vendor without opening it may leave out the interfaces of a vendor other than `vendor` (unless
// it is kAnyVendor); the rest keep their order. Null when the host cannot list them.
DeviceSet* BeginEnumeration(std::int32_t vendor);

// True while `index` names an interface of the set; false ends the walk. Indices are visited in
// increasing order, each once, and the interface named last is the one GetInterfaceDetail reads.
bool EnumerateInterface(DeviceSet* set, std::uint32_t index);

// The detail of the interface named by the last successful EnumerateInterface, or null when it
// cannot be obtained (the interface is then passed over). The caller frees it.
InterfaceDetail* GetInterfaceDetail(DeviceSet* set);

// The NUL-terminated device path held by `detail`; valid until the detail is freed. The path is
// what OpenForQuery and OpenChannel accept; it may be of any length.
const char* DetailPath(const InterfaceDetail* detail);

void FreeInterfaceDetail(InterfaceDetail* detail);

// Ends the enumeration and releases the set. Must be called for every non-null set.
void EndEnumeration(DeviceSet* set);

// Opens the interface of `detail` for attribute and capability queries only (neither read nor
// write access), with the given sharing. The host may take from the detail what its enumeration
// already learnt of the interface instead of asking the device again. kNoChannel when it cannot
// be opened. Closed with CloseChannel; may outlive the detail.
Channel OpenForQuery(const InterfaceDetail* detail, Share share);

// Reads vendor and product identifiers. False when they cannot be read.
bool GetAttributes(Channel query, Attributes& attributes);

// The parsed report descriptor of the interface's top-level collection, or null. Never outlives
// the query handle; released with FreePreparsedData.
PreparsedData* GetPreparsedData(Channel query);

// Fills `caps` from preparsed data. False when it cannot; `caps` is then unspecified.
bool GetCaps(PreparsedData* data, Capabilities& caps);

void FreePreparsedData(PreparsedData* data);

// ---------------------------------------------------------------------------------------------
// Channels

// Opens a read or a write channel on `path` for overlapped I/O, shared for reading and writing
// with other openers. kNoChannel when it cannot be opened.
Channel OpenChannel(const char* path, Access access);

// Closes a query handle or a channel. Must not be called with kNoChannel.
void CloseChannel(Channel channel);

// Creates a manual-reset event that starts signalled. Null when it cannot be created.
Event CreateCompletionEvent();

// Destroys an event. Must not be called with null.
void CloseEvent(Event event);

// Makes the event non-signalled. A null event is ignored.
void ResetEvent(Event event);

// Starts one read of exactly `length` bytes into `buffer`. The host makes `overlapped.event`
// non-signalled when the read starts and signals it once the report is in `buffer`; until the
// read is final (completed, or cancelled through CancelPending) the host may write to `buffer`
// and `overlapped`, so the caller touches neither. A report without a numbered report id arrives
// with byte 0 set to 0. A read that cannot start leaves the event unsignalled or makes the next
// Wait fail; the core learns the outcome only from Wait.
void StartRead(Channel channel, std::uint8_t* buffer, std::uint32_t length, Overlapped& overlapped);

// Starts one write of exactly `length` bytes from `buffer` (byte 0 is the report id); the event
// is signalled once the write has completed. The same rules as StartRead hold.
void StartWrite(Channel channel, const std::uint8_t* buffer, std::uint32_t length,
                Overlapped& overlapped);

// Waits up to `milliseconds` for the operation started on `channel` with `overlapped` to end: the
// very channel and record of the last StartRead or StartWrite on `overlapped.event`. Completed
// only when it ended without error: one that ended with an error (a removed device) fails, and
// so, at once, does one that never began. Woken when WakeWait ended the wait first. A null event
// fails. The host keeps nothing about the operation outside the event and the record, so a read
// and a write may be waited for on two threads at once.
WaitResult Wait(Channel channel, Overlapped& overlapped, std::uint32_t milliseconds);

// Waits up to `milliseconds` for a WakeWait on `event` and for nothing else: Woken when one came
// (also before this call), TimedOut when the time ran out. Nothing started on the event may be
// pending (the caller cancelled it and reset the event). A null event, or a wait that itself
// fails, fails at once. Lets a caller whose device is gone pace itself yet still be woken.
WaitResult WaitForWake(Event event, std::uint32_t milliseconds);

// Cancels the operation pending on `channel` with `overlapped`, if any, and returns only once it
// is final: afterwards the host no longer touches the buffer or the record, so both may be reused.
// This holds also after a wake (WakeWait), which may have signalled the event early.
void CancelPending(Channel channel, Overlapped& overlapped);

// Called from another thread to end a Wait in progress on `event`: that Wait returns Woken at
// once (or the operation's own outcome, when it ended at the same moment). A woken event stays
// spent until it is closed: a Wait that begins later may return Woken at once whatever was
// started since (a start that races with the wake is harmless), so the caller closes it and waits
// on a new one after the next open. The operation started with the event stays pending until
// CancelPending. Safe while another thread is in any call on the event but CloseEvent; adds no
// call to the path of a Wait that is never woken. A null event is ignored.
void WakeWait(Event event);

// The host's version as Windows numbers it (major.minor); 0.0 when the query fails. Hosts that
// are not Windows answer a version of 6.0 or later.
Version HostVersion();

}  // namespace dalvex::host

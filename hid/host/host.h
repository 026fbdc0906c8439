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

// The top-level capabilities of a HID interface: the fields the core reads.
struct Capabilities {
    std::uint16_t usage = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t inputReportByteLength = 0;   // largest input report plus the report id byte
    std::uint16_t outputReportByteLength = 0;  // largest output report plus the report id byte
};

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

// A wake object: what another thread sets to end a read, a write or a pace at once. Host-owned.
struct WakeObject;
using Wake = WakeObject*;

// How a read or write of one report, or a wait for a wake, ended. Whatever the answer, the
// operation is final: nothing of it is pending in the host or the system, and the buffer is the
// caller's again.
enum class Outcome : std::uint8_t {
    Completed,  // the report was read into the buffer, or written
    TimedOut,   // the time ran out; nothing was read, and for a write, nothing more will be sent
    Failed,     // it ended with an error (a removed device), never began, or the wait failed
    Woken,      // the wake was set, before the call or during it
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
// Channels: one report at a time, each final when its call returns.

// Opens a read or a write channel on `path`, shared for reading and writing with other openers.
// kNoChannel when it cannot be opened.
Channel OpenChannel(const char* path, Access access);

// Closes a query handle or a channel. Must not be called with kNoChannel, nor while a read or
// write on the channel is in progress.
void CloseChannel(Channel channel);

// Creates a wake object, not set. Null when it cannot be created.
Wake CreateWake();

// Destroys a wake object. Must not be called with null, nor while a call waits on it.
void CloseWake(Wake wake);

// Sets the wake, from any thread: a ReadReport, WriteReport or WaitForWake in progress on it
// returns at once, and so does every later one until the wake is closed (it stays set). Safe
// while another thread is in any call on the wake but CloseWake. A null wake is ignored.
void SetWake(Wake wake);

// Waits up to `milliseconds` for the wake and for nothing else: Woken when it is set (also when
// it was set before the call), TimedOut when the time ran out. A null wake, or a wait that itself
// fails, fails at once. Lets a caller whose device is gone pace itself yet still be woken.
Outcome WaitForWake(Wake wake, std::uint32_t milliseconds);

// Reads one input report of exactly `length` bytes into `buffer`, waiting up to `milliseconds`
// for it. A report without a numbered report id arrives with byte 0 set to 0. Completed whenever
// the report reached the buffer, also when it did so as the time ran out or the wake came (the
// host asks the system after it abandoned the read): a report the device sent is never lost
// between two reads. Otherwise nothing was taken from the device, and the bytes of `buffer` are
// unspecified. A null wake, or kNoChannel, fails at once without touching the device; so does a
// wake that is already set, which answers Woken.
Outcome ReadReport(Channel channel, std::uint8_t* buffer, std::uint32_t length,
                   std::uint32_t milliseconds, Wake wake);

// Writes one output report of exactly `length` bytes from `buffer` (byte 0 is the report id),
// waiting up to `milliseconds` for the device to take it. Completed whenever the report was
// written, also when it was as the time ran out or the wake came; otherwise it may or may not have
// reached the device. The same rules as ReadReport hold for a null wake, kNoChannel and a wake
// already set.
Outcome WriteReport(Channel channel, const std::uint8_t* buffer, std::uint32_t length,
                    std::uint32_t milliseconds, Wake wake);

// How long a read waits for a report: 500 ms, 1500 ms on Windows 2000, whose HID stack is slower
// to deliver one.
std::uint32_t ReadWaitMs();

}  // namespace dalvex::host

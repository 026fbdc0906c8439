#include "sim/sim_host.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace dalvex::host {

struct DeviceSet {
    std::size_t current = 0;
};
struct InterfaceDetail {
    std::size_t index;
    std::string path;
};
struct PreparsedData {
    std::size_t index;
};

}  // namespace dalvex::host

namespace dalvex::sim {
namespace {

enum class ChannelKind { Query, Read, Write };

struct ChannelRecord {
    ChannelKind kind;
    std::size_t interfaceIndex;
    bool open;
};

struct PendingOp {
    bool active = false;
    host::Channel channel = host::kNoChannel;
    const host::Overlapped* record = nullptr;
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    bool write = false;
};

struct SimEvent {
    int id;
    bool alive = true;
    bool signalled = true;
    PendingOp pending;
    bool woken = false;        // by WakeWait: spent from then on, until it is closed
    bool startFailed = false;  // the last start failed: its wait fails at once
    int waiters = 0;           // threads blocked in a real-time Wait on it
};

struct State {
    World world;
    std::vector<ChannelRecord> channelTable;
    std::deque<SimEvent> eventTable;  // deque: events keep their addresses
    // Recursive: a delivery hook may call back into the host from inside a Wait.
    std::recursive_mutex mutex;
    std::condition_variable_any wakeups;
};

State& S() {
    static State state;
    return state;
}

using Lock = std::unique_lock<std::recursive_mutex>;

Lock Enter() {
    return Lock(S().mutex);
}

constexpr host::Channel kFirstChannel = 0x100;

std::string Name(host::Channel channel) {
    return "h" + std::to_string(channel - kFirstChannel);
}

void Log(const std::string& line) {
    S().world.log.push_back(line);
}

// Counts the call; true when it is the one call the test makes fail.
bool Injected(const char* operation) {
    World& world = S().world;
    const int call = ++world.calls[operation];
    return call == world.failCall && world.failOperation == operation;
}
void Violation(const std::string& what) {
    S().world.violations.push_back(what);
}

ChannelRecord* Find(host::Channel channel) {
    const auto slot = channel - kFirstChannel;
    if (slot < 0 || static_cast<std::size_t>(slot) >= S().channelTable.size()) return nullptr;
    ChannelRecord& record = S().channelTable[static_cast<std::size_t>(slot)];
    return record.open ? &record : nullptr;
}

const Interface* FindInterface(const char* path) {
    for (const Interface& candidate : S().world.interfaces) {
        if (candidate.path == path) return &candidate;
    }
    return nullptr;
}

std::size_t IndexOf(const Interface& device) {
    return static_cast<std::size_t>(&device - S().world.interfaces.data());
}

host::Channel NewChannel(ChannelKind kind, const Interface& device) {
    S().channelTable.push_back({kind, IndexOf(device), true});
    return kFirstChannel + static_cast<host::Channel>(S().channelTable.size() - 1);
}

// The interface behind a query handle, with the call logged; null, and a violation, for any
// other handle.
const Interface* Queried(host::Channel query, const char* operation) {
    const ChannelRecord* record = Find(query);
    if (record == nullptr || record->kind != ChannelKind::Query) {
        Violation(std::string(operation) + " without a query handle");
        return nullptr;
    }
    const Interface& found = S().world.interfaces[record->interfaceIndex];
    Log(std::string(operation) + " " + found.path);
    return &found;
}

SimEvent* LiveEvent(host::Event event, const char* operation) {
    auto* sim = static_cast<SimEvent*>(event);
    if (sim != nullptr && !sim->alive) {
        Violation(std::string(operation) + " on destroyed event e" + std::to_string(sim->id));
        return nullptr;
    }
    return sim;
}

std::string EventName(host::Event event) {
    return event == nullptr ? "null" : "e" + std::to_string(static_cast<SimEvent*>(event)->id);
}

void Start(host::Channel channel, std::uint8_t* buffer, std::uint32_t length,
           host::Overlapped& overlapped, bool write, bool fails) {
    const ChannelRecord* record = Find(channel);
    if (record == nullptr || record->kind != (write ? ChannelKind::Write : ChannelKind::Read)) {
        Violation(std::string(write ? "StartWrite" : "StartRead") +
                  " on a channel not open for it");
        return;
    }
    if (overlapped.offset != 0 || overlapped.offsetHigh != 0) Violation("overlapped offset set");
    SimEvent* event = LiveEvent(overlapped.event, write ? "StartWrite" : "StartRead");
    if (event == nullptr) return;  // no event to signal: the operation's wait fails
    if (event->pending.active) Violation("operation started while another is pending");
    event->signalled = false;
    event->startFailed = fails;
    if (event->startFailed) return;
    event->pending = {true, channel, &overlapped, buffer, length, write};
}

// The operation ends with an error status: final, its event signalled, its wait failed.
host::WaitResult CompleteWithError(SimEvent& event) {
    event.pending.active = false;
    event.signalled = true;
    return host::WaitResult::Failed;
}

// A wait that would run out: virtual time passes, or, in real time, the thread blocks with the
// host's lock released until the time runs out or the event is woken.
host::WaitResult RunOut(SimEvent& event, std::uint32_t milliseconds, Lock& lock) {
    World& world = S().world;
    if (!world.realTime) {
        world.clockMs += milliseconds;
        return host::WaitResult::TimedOut;
    }
    ++event.waiters;
    const bool woken = S().wakeups.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                            [&] { return event.woken; });
    --event.waiters;
    if (!event.alive) Violation("event e" + std::to_string(event.id) + " closed during a Wait");
    if (woken) return host::WaitResult::Woken;
    world.clockMs += milliseconds;
    return host::WaitResult::TimedOut;
}

host::WaitResult WaitForRead(SimEvent& event, std::uint32_t milliseconds, Lock& lock) {
    World& world = S().world;
    if (world.arrivals.empty()) return RunOut(event, milliseconds, lock);
    Arrival& next = world.arrivals.front();
    if (next.kind == Arrival::Kind::WaitFails) {
        world.arrivals.pop_front();
        return host::WaitResult::Failed;
    }
    if (next.kind == Arrival::Kind::CompletesWithError ||
        (next.delayMs <= milliseconds && Injected("Completion"))) {
        const std::size_t count = std::min<std::size_t>(next.bytes.size(), event.pending.length);
        std::copy_n(next.bytes.begin(), count, event.pending.buffer);
        world.arrivals.pop_front();
        return CompleteWithError(event);
    }
    if (next.delayMs > milliseconds) {
        next.delayMs -= milliseconds;
        world.clockMs += milliseconds;
        return host::WaitResult::TimedOut;
    }
    world.clockMs += next.delayMs;
    const std::size_t count = std::min<std::size_t>(next.bytes.size(), event.pending.length);
    std::copy_n(next.bytes.begin(), count, event.pending.buffer);
    const std::function<void()> onDelivery = std::move(next.onDelivery);
    world.arrivals.pop_front();
    if (onDelivery) onDelivery();
    event.pending.active = false;
    event.signalled = true;
    return host::WaitResult::Completed;
}

host::WaitResult WaitForWrite(SimEvent& event, std::uint32_t milliseconds, Lock& lock) {
    World& world = S().world;
    if (world.writeWaitFails) return host::WaitResult::Failed;
    if (world.writesHang) return RunOut(event, milliseconds, lock);
    if (world.writeCompletesWithError || Injected("Completion")) return CompleteWithError(event);
    event.pending.active = false;
    event.signalled = true;
    return host::WaitResult::Completed;
}

const char* ResultName(host::WaitResult result) {
    switch (result) {
        case host::WaitResult::Completed:
            return "completed";
        case host::WaitResult::TimedOut:
            return "timed out";
        case host::WaitResult::Woken:
            return "woken";
        case host::WaitResult::Failed:
            break;
    }
    return "failed";
}

}  // namespace

Arrival Report(std::vector<std::uint8_t> bytes, std::uint32_t delayMs,
               std::function<void()> onDelivery) {
    return {Arrival::Kind::Report, std::move(bytes), delayMs, std::move(onDelivery)};
}

Arrival FailedWait() {
    return {Arrival::Kind::WaitFails, {}, 0, {}};
}

Arrival ErrorCompletion(std::vector<std::uint8_t> bytes) {
    return {Arrival::Kind::CompletesWithError, std::move(bytes), 0, {}};
}

World& Current() {
    return S().world;
}

void Reset() {
    const auto lock = Enter();
    S().world = World{};
    S().channelTable.clear();
    S().eventTable.clear();
}

bool Logged(const std::string& prefix) {
    return CountLogged(prefix) > 0;
}

int CountLogged(const std::string& prefix) {
    const auto lock = Enter();
    const auto& log = S().world.log;
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.compare(0, prefix.size(), prefix) == 0;
    }));
}

}  // namespace dalvex::sim

namespace dalvex::host {

using sim::Log;
using sim::S;

// Lists every interface, as a host that cannot tell vendors apart before opening does.
DeviceSet* BeginEnumeration(std::int32_t /*vendor*/) {
    const auto lock = sim::Enter();
    Log("BeginEnumeration");
    if (sim::Injected("BeginEnumeration") || S().world.enumerationFails) return nullptr;
    ++S().world.sets;
    return new DeviceSet{};
}

bool EnumerateInterface(DeviceSet* set, std::uint32_t index) {
    const auto lock = sim::Enter();
    Log("EnumerateInterface " + std::to_string(index));
    if (sim::Injected("EnumerateInterface") || index >= S().world.interfaces.size()) return false;
    set->current = index;
    return true;
}

InterfaceDetail* GetInterfaceDetail(DeviceSet* set) {
    const auto lock = sim::Enter();
    const sim::Interface& found = S().world.interfaces[set->current];
    Log("GetInterfaceDetail " + found.path);
    if (sim::Injected("GetInterfaceDetail") || found.detailFails) return nullptr;
    ++S().world.details;
    return new InterfaceDetail{set->current, found.path};
}

const char* DetailPath(const InterfaceDetail* detail) {
    return detail->path.c_str();
}

void FreeInterfaceDetail(InterfaceDetail* detail) {
    const auto lock = sim::Enter();
    Log("FreeInterfaceDetail " + detail->path);
    --S().world.details;
    delete detail;
}

void EndEnumeration(DeviceSet* set) {
    const auto lock = sim::Enter();
    Log("EndEnumeration");
    --S().world.sets;
    delete set;
}

Channel OpenForQuery(const InterfaceDetail* detail, Share share) {
    const auto lock = sim::Enter();
    if (detail == nullptr) {
        sim::Violation("OpenForQuery without a detail");
        return kNoChannel;
    }
    Log("OpenForQuery " + detail->path + (share == Share::None ? " share=none" : " share=rw"));
    const sim::Interface* found = &S().world.interfaces[detail->index];
    if (sim::Injected("OpenForQuery") || found == nullptr || found->openFails) return kNoChannel;
    ++S().world.queryHandles;
    return sim::NewChannel(sim::ChannelKind::Query, *found);
}

bool GetAttributes(Channel query, Attributes& attributes) {
    const auto lock = sim::Enter();
    const sim::Interface* found = sim::Queried(query, "GetAttributes");
    if (sim::Injected("GetAttributes") || found == nullptr || found->attributesFail) return false;
    attributes.vendorId = found->vendorId;
    attributes.productId = found->productId;
    return true;
}

PreparsedData* GetPreparsedData(Channel query) {
    const auto lock = sim::Enter();
    const sim::Interface* found = sim::Queried(query, "GetPreparsedData");
    if (sim::Injected("GetPreparsedData") || found == nullptr || found->preparsedFails) {
        return nullptr;
    }
    ++S().world.preparsed;
    return new PreparsedData{sim::IndexOf(*found)};
}

bool GetCaps(PreparsedData* data, Capabilities& caps) {
    const auto lock = sim::Enter();
    const sim::Interface& found = S().world.interfaces[data->index];
    Log("GetCaps " + found.path);
    if (sim::Injected("GetCaps") || found.capsFail) return false;
    caps = Capabilities{};
    caps.usage = found.usage;
    caps.usagePage = found.usagePage;
    caps.inputReportByteLength = found.inputReportByteLength;
    caps.outputReportByteLength = found.outputReportByteLength;
    return true;
}

void FreePreparsedData(PreparsedData* data) {
    const auto lock = sim::Enter();
    Log("FreePreparsedData " + S().world.interfaces[data->index].path);
    --S().world.preparsed;
    delete data;
}

Channel OpenChannel(const char* path, Access access) {
    const auto lock = sim::Enter();
    const bool read = access == Access::Read;
    const sim::World& world = S().world;
    const sim::Interface* found = sim::FindInterface(path);
    Channel channel = kNoChannel;
    const bool injected = sim::Injected("OpenChannel");
    if (!injected && found != nullptr && !(read ? world.readOpenFails : world.writeOpenFails)) {
        ++S().world.channels;
        channel = sim::NewChannel(read ? sim::ChannelKind::Read : sim::ChannelKind::Write, *found);
    }
    Log(std::string("OpenChannel ") + (read ? "read " : "write ") + path + " -> " +
        (channel == kNoChannel ? "none" : sim::Name(channel)));
    return channel;
}

void CloseChannel(Channel channel) {
    const auto lock = sim::Enter();
    sim::ChannelRecord* record = sim::Find(channel);
    if (record == nullptr) {
        sim::Violation("CloseChannel of a handle not open");
        return;
    }
    Log("CloseChannel " + sim::Name(channel));
    for (const sim::SimEvent& event : S().eventTable) {
        if (event.alive && event.pending.active && event.pending.channel == channel) {
            sim::Violation("CloseChannel " + sim::Name(channel) + " with an operation pending");
        }
    }
    record->open = false;
    if (record->kind == sim::ChannelKind::Query) {
        --S().world.queryHandles;
    } else {
        --S().world.channels;
    }
}

Event CreateCompletionEvent() {
    const auto lock = sim::Enter();
    if (sim::Injected("CreateCompletionEvent") || S().world.eventCreationFails) {
        Log("CreateCompletionEvent -> null");
        return nullptr;
    }
    auto& table = S().eventTable;
    table.push_back(sim::SimEvent{static_cast<int>(table.size() + 1), true, true, {}});
    ++S().world.events;
    Log("CreateCompletionEvent -> " + sim::EventName(&table.back()));
    return &table.back();
}

void CloseEvent(Event event) {
    const auto lock = sim::Enter();
    sim::SimEvent* live = sim::LiveEvent(event, "CloseEvent");
    if (live == nullptr) {
        if (event == nullptr) sim::Violation("CloseEvent of null");
        return;
    }
    Log("CloseEvent " + sim::EventName(event));
    if (live->waiters > 0) sim::Violation("CloseEvent " + sim::EventName(event) + " during a Wait");
    live->alive = false;
    --S().world.events;
}

void ResetEvent(Event event) {
    const auto lock = sim::Enter();
    Log("ResetEvent " + sim::EventName(event));
    if (sim::SimEvent* live = sim::LiveEvent(event, "ResetEvent")) {
        live->signalled = false;
        live->startFailed = false;
    }
}

void StartRead(Channel channel, std::uint8_t* buffer, std::uint32_t length,
               Overlapped& overlapped) {
    const auto lock = sim::Enter();
    Log("StartRead " + sim::Name(channel) + " " + std::to_string(length) + " " +
        sim::EventName(overlapped.event));
    S().world.readLengths.push_back(length);
    const bool fails = sim::Injected("StartRead") || S().world.readStartFails;
    sim::Start(channel, buffer, length, overlapped, false, fails);
}

void StartWrite(Channel channel, const std::uint8_t* buffer, std::uint32_t length,
                Overlapped& overlapped) {
    const auto lock = sim::Enter();
    Log("StartWrite " + sim::Name(channel) + " " + std::to_string(length) + " " +
        sim::EventName(overlapped.event));
    const bool fails = sim::Injected("StartWrite") || S().world.writeStartFails;
    if (!fails) S().world.written.emplace_back(buffer, buffer + length);
    // The sim never writes through the buffer; the cast only lets both directions share a record.
    sim::Start(channel, const_cast<std::uint8_t*>(buffer), length, overlapped, true, fails);
}

WaitResult Wait(Channel channel, Overlapped& overlapped, std::uint32_t milliseconds) {
    auto lock = sim::Enter();
    const Event event = overlapped.event;
    sim::SimEvent* live = sim::LiveEvent(event, "Wait");
    if (live != nullptr && live->pending.active &&
        (live->pending.channel != channel || live->pending.record != &overlapped)) {
        sim::Violation("Wait on " + sim::EventName(event) +
                       " names another channel or record than its operation's");
    }
    WaitResult result = WaitResult::Failed;
    if (sim::Injected("Wait")) {
        // The wait itself fails; whatever is pending stays pending.
    } else if (live != nullptr) {
        if (live->woken) {
            result = WaitResult::Woken;
        } else if (live->startFailed) {
            result = WaitResult::Failed;
        } else if (live->signalled) {
            result = WaitResult::Completed;
        } else if (live->pending.active) {
            result = live->pending.write ? sim::WaitForWrite(*live, milliseconds, lock)
                                         : sim::WaitForRead(*live, milliseconds, lock);
        } else {
            // Nothing pending and not signalled: nothing but a wake will ever signal it.
            result = sim::RunOut(*live, milliseconds, lock);
        }
    }
    Log("Wait " + sim::EventName(event) + " " + std::to_string(milliseconds) + " -> " +
        sim::ResultName(result));
    return result;
}

WaitResult WaitForWake(Event event, std::uint32_t milliseconds) {
    auto lock = sim::Enter();
    sim::SimEvent* live = sim::LiveEvent(event, "WaitForWake");
    WaitResult result = WaitResult::Failed;
    if (live != nullptr) {
        if (live->pending.active) sim::Violation("WaitForWake with an operation pending");
        result = live->woken ? WaitResult::Woken : sim::RunOut(*live, milliseconds, lock);
    }
    Log("WaitForWake " + sim::EventName(event) + " " + std::to_string(milliseconds) + " -> " +
        sim::ResultName(result));
    return result;
}

void CancelPending(Channel channel, Overlapped& overlapped) {
    // A cancellation that takes its time, as a driver's may; the host's lock is not held for it.
    if (const std::uint32_t delay = S().world.cancelDelayMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    const auto lock = sim::Enter();
    Log("CancelPending " + sim::Name(channel));
    if (sim::SimEvent* live = sim::LiveEvent(overlapped.event, "CancelPending")) {
        if (live->pending.channel == channel) live->pending.active = false;
    }
}

void WakeWait(Event event) {
    const auto lock = sim::Enter();
    Log("WakeWait " + sim::EventName(event));
    if (sim::SimEvent* live = sim::LiveEvent(event, "WakeWait")) {
        live->woken = true;
        S().wakeups.notify_all();
    }
}

Version HostVersion() {
    const auto lock = sim::Enter();
    Log("HostVersion");
    return S().world.version;
}

}  // namespace dalvex::host

/*
 * Plays the host in memory, following a World that the test scripts, and records every misuse as a
 * violation instead of crashing. Host calls work under one recursive lock, count themselves for
 * injected failures, write log lines and keep the counts of live resources. Reads and writes pass
 * through Serve, which checks the channel and the wake and then hands over to Read or Write; a
 * wait that meets nothing ends in RunOut. Closed channels and wakes keep their table entries until
 * Reset, so late use of a handle is still recognised.
 */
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
    // The last index EnumerateInterface accepted. GetInterfaceDetail indexes with it unchecked, so
    // an enumeration step must have succeeded first.
    std::size_t current = 0;
};
// Holds its own copy of the path, so the pointer from DetailPath lasts until FreeInterfaceDetail.
struct InterfaceDetail {
    std::size_t index;
    std::string path;
};
// Holds a position, not the capabilities: GetCaps looks the interface up again and sees what the
// test has changed since.
struct PreparsedData {
    std::size_t index;
};

}  // namespace dalvex::host

namespace dalvex::sim {
namespace {

enum class ChannelKind { Query, Read, Write };

// Closing clears `open` and keeps the record, so a handle value is not given out twice between two
// Resets.
struct ChannelRecord {
    ChannelKind kind;
    std::size_t interfaceIndex;
    bool open;
    int inProgress = 0;  // reads or writes in progress on it
};

// The host::Wake given to callers is the address of this record. It stays in the table after
// CloseWake, which keeps `alive` readable through a stale handle.
struct SimWake {
    int id;
    bool alive = true;
    bool woken = false;  // by SetWake: set from then on, until it is closed
    int users = 0;       // calls in progress on it
};

struct State {
    World world;
    std::deque<ChannelRecord> channelTable;  // deque: records keep their addresses
    std::deque<SimWake> wakeTable;           // deque: wakes keep their addresses
    // Recursive: a delivery hook may call back into the host from inside a Wait.
    std::recursive_mutex mutex;
    // The _any variant, because std::condition_variable accepts no lock on a recursive mutex.
    std::condition_variable_any wakeups;
    std::map<std::string, int> begun;  // waits begun, by operation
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

// Channel 0x102 is logged as "h2". Query, read and write handles share one numbering, which starts
// again at h0 after Reset.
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
    // Counting starts at 1, so the default failCall of 0 matches nothing. With "OpenChannel" and
    // 2, the first open goes through, the second fails and the third goes through again.
    return call == world.failCall && world.failOperation == operation;
}
void Violation(const std::string& what) {
    S().world.violations.push_back(what);
}

// Null for a number outside the table and for a closed channel alike. The pointer survives later
// opens, since appending to a deque moves no record.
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

// `device` must be the element inside world.interfaces, not a copy, as the index comes from its
// address. Handles store this index, so the test must not remove or reorder interfaces while
// handles are in use.
std::size_t IndexOf(const Interface& device) {
    return static_cast<std::size_t>(&device - S().world.interfaces.data());
}

// Leaves the live counts to the caller: OpenForQuery raises queryHandles, OpenChannel raises
// channels, and CloseChannel lowers the one that fits the kind.
host::Channel NewChannel(ChannelKind kind, const Interface& device) {
    S().channelTable.push_back({kind, IndexOf(device), true, 0});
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

// Null comes back both for a null wake and for a destroyed one, but only the destroyed one is a
// violation here; a caller that minds null has to check for it.
SimWake* LiveWake(host::Wake wake, const char* operation) {
    auto* sim = reinterpret_cast<SimWake*>(wake);
    if (sim != nullptr && !sim->alive) {
        Violation(std::string(operation) + " on destroyed wake w" + std::to_string(sim->id));
        return nullptr;
    }
    return sim;
}

std::string WakeName(host::Wake wake) {
    return wake == nullptr ? "null" : "w" + std::to_string(reinterpret_cast<SimWake*>(wake)->id);
}

// A wait that would run out: virtual time passes, or, in real time, the thread blocks with the
// host's lock released until the time runs out or the wake is set.
host::Outcome RunOut(SimWake& wake, std::uint32_t milliseconds, Lock& lock) {
    World& world = S().world;
    // In virtual time nothing blocks and the lock stays held: a 500 ms wait at clock 1200 returns
    // at once with the clock at 1700.
    if (!world.realTime) {
        world.clockMs += milliseconds;
        return host::Outcome::TimedOut;
    }
    // One condition variable serves all wakes, so the predicate checks this wake's own flag and a
    // SetWake on another leaves the wait running. Closing the wake does not end the wait either.
    const bool woken = S().wakeups.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                            [&] { return wake.woken; });
    if (!wake.alive) Violation("wake w" + std::to_string(wake.id) + " closed during a wait");
    if (woken) return host::Outcome::Woken;
    world.clockMs += milliseconds;
    return host::Outcome::TimedOut;
}

// Copies the shorter of the two lengths: an 8-byte report in a 64-byte buffer leaves the other 56
// bytes as they were, and a longer report is cut off.
void Deliver(Arrival& next, std::uint8_t* buffer, std::uint32_t length) {
    const std::size_t count = std::min<std::size_t>(next.bytes.size(), length);
    std::copy_n(next.bytes.begin(), count, buffer);
}

host::Outcome Read(SimWake& wake, std::uint8_t* buffer, std::uint32_t length,
                   std::uint32_t milliseconds, Lock& lock) {
    World& world = S().world;
    // RunOut is for an empty queue; an arrival in the queue is settled in virtual time below.
    if (world.arrivals.empty()) return RunOut(wake, milliseconds, lock);
    Arrival& next = world.arrivals.front();
    if (next.kind == Arrival::Kind::WaitFails) {
        world.arrivals.pop_front();
        return host::Outcome::Failed;
    }
    // With delayMs 700 and waits of 500, the first read times out and leaves 200; the second
    // completes after 200, with the clock advanced by 700 in all.
    const bool due = next.duringCancel || next.delayMs <= milliseconds;
    // `due` is tested first so that a read which would time out does not use up a "Completion"
    // count. A scripted error completion ignores its delay and is not counted either.
    if (next.kind == Arrival::Kind::CompletesWithError || (due && Injected("Completion"))) {
        Deliver(next, buffer, length);
        world.arrivals.pop_front();
        return host::Outcome::Failed;
    }
    if (!due) {
        next.delayMs -= milliseconds;
        world.clockMs += milliseconds;
        return host::Outcome::TimedOut;
    }
    // A report landing during the cancel costs the whole wait, yet the read counts as completed.
    world.clockMs += next.duringCancel ? milliseconds : next.delayMs;
    Deliver(next, buffer, length);
    // The hook is moved out because pop_front destroys the arrival, and it runs after the pop so
    // that it can queue arrivals or read without meeting this one again. The read still counts as
    // in progress meanwhile, so using or closing its channel or wake from the hook is a violation.
    const std::function<void()> onDelivery = std::move(next.onDelivery);
    world.arrivals.pop_front();
    if (onDelivery) onDelivery();
    return host::Outcome::Completed;
}

host::Outcome Write(SimWake& wake, const std::uint8_t* buffer, std::uint32_t length,
                    std::uint32_t milliseconds, Lock& lock) {
    World& world = S().world;
    if (world.writeWaitFails) return host::Outcome::Failed;
    // A hanging write either runs out or, when the device takes it during the cancel, uses up its
    // wait and is recorded below like a normal one. Neither way counts as a "Completion".
    if (world.writesHang) {
        if (!world.writeCompletesDuringCancel) return RunOut(wake, milliseconds, lock);
        world.clockMs += milliseconds;
    } else if (world.writeCompletesWithError || Injected("Completion")) {
        return host::Outcome::Failed;
    }
    world.written.emplace_back(buffer, buffer + length);
    return host::Outcome::Completed;
}

// There is no default case, so compilers can warn when an Outcome is added without a name here.
const char* ResultName(host::Outcome result) {
    switch (result) {
        case host::Outcome::Completed:
            return "completed";
        case host::Outcome::TimedOut:
            return "timed out";
        case host::Outcome::Woken:
            return "woken";
        case host::Outcome::Failed:
            break;
    }
    return "failed";
}

// One read or write: checked against the contract, logged with its outcome, final on return.
template <typename Transfer>
host::Outcome Serve(const char* operation, ChannelKind kind, host::Channel channel,
                    std::uint32_t length, std::uint32_t milliseconds, host::Wake wake,
                    bool startFails, Transfer transfer) {
    auto lock = Enter();
    // Counted before any check, so calls refused for a bad channel or a set wake advance the count
    // too.
    const bool injected = Injected(operation);
    ChannelRecord* record = Find(channel);
    SimWake* live = LiveWake(wake, operation);
    host::Outcome result = host::Outcome::Failed;
    // kNoChannel simply fails; a closed channel, or one opened for something else, is also a
    // violation.
    if (channel != host::kNoChannel && (record == nullptr || record->kind != kind)) {
        Violation(std::string(operation) + " on a channel not open for it");
    } else if (record != nullptr && live != nullptr) {
        // Overlap is possible although the lock is held: RunOut releases it in real time, and a
        // delivery hook can call back in. It is recorded and the call still goes on.
        if (record->inProgress > 0 || live->users > 0) {
            Violation(std::string(operation) + " while another is in progress on " + Name(channel) +
                      " or " + WakeName(wake));
        }
        // A set wake wins over injected and scripted failures. The call takes no arrival, writes
        // nothing and does not count as begun.
        if (live->woken) {
            result = host::Outcome::Woken;
        } else if (!injected && !startFails) {
            // Both counts stay raised during the transfer so that a close or a second call made
            // meanwhile can detect it.
            ++record->inProgress;
            ++live->users;
            if (kind == ChannelKind::Read) S().world.readLengths.push_back(length);
            ++S().begun[operation];
            result = transfer(*live, lock);
            --record->inProgress;
            --live->users;
        }
    }
    // The host's own cancellation of what ran out or was woken, which may take its time; the
    // host's lock is not held for it.
    const std::uint32_t delay = S().world.cancelDelayMs;
    // A call that found its wake already set sleeps here too; completed and failed calls do not.
    if (delay > 0 && (result == host::Outcome::TimedOut || result == host::Outcome::Woken)) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        lock.lock();
    }
    // Gives lines such as "ReadReport h1 64 500 w1 -> timed out". It is written last, so whatever
    // a delivery hook logs comes before the read that ran it.
    Log(std::string(operation) + " " + Name(channel) + " " + std::to_string(length) + " " +
        std::to_string(milliseconds) + " " + WakeName(wake) + " -> " + ResultName(result));
    return result;
}

}  // namespace

// The initialisers here and in the next three functions are positional and must follow the field
// order of Arrival.
Arrival Report(std::vector<std::uint8_t> bytes, std::uint32_t delayMs,
               std::function<void()> onDelivery) {
    return {Arrival::Kind::Report, std::move(bytes), delayMs, false, std::move(onDelivery)};
}

Arrival ReportDuringCancel(std::vector<std::uint8_t> bytes) {
    return {Arrival::Kind::Report, std::move(bytes), 0, true, {}};
}

Arrival FailedWait() {
    return {Arrival::Kind::WaitFails, {}, 0, false, {}};
}

Arrival ErrorCompletion(std::vector<std::uint8_t> bytes) {
    return {Arrival::Kind::CompletesWithError, std::move(bytes), 0, false, {}};
}

// Returned without the lock. The reference stays good across Reset, which assigns a new World into
// the same object.
World& Current() {
    return S().world;
}

// Must not run while a call is in the host: a blocked read or wait still refers to the records
// cleared here.
void Reset() {
    const auto lock = Enter();
    S().world = World{};
    S().channelTable.clear();
    S().wakeTable.clear();
    S().begun.clear();
}

// Zero for an operation that has not begun. In real time a blocking call raises its count under
// the lock and releases the lock only by waiting, so another thread that sees the new count can
// act on a wait already entered.
int Begun(const std::string& operation) {
    const auto lock = Enter();
    return S().begun[operation];
}

bool Logged(const std::string& prefix) {
    return CountLogged(prefix) > 0;
}

// A plain prefix match: "ReadReport h1" also counts lines for h10, so end the prefix with a space
// to single out one channel. An empty prefix counts every line.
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
    // Injected comes first in this and the similar conditions below, so a call is counted even
    // when a scripted flag would fail it anyway.
    if (sim::Injected("BeginEnumeration") || S().world.enumerationFails) return nullptr;
    ++S().world.sets;
    return new DeviceSet{};
}

bool EnumerateInterface(DeviceSet* set, std::uint32_t index) {
    const auto lock = sim::Enter();
    Log("EnumerateInterface " + std::to_string(index));
    // An injected failure looks to the caller just like the end of the list, and leaves the set at
    // its previous position.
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

// `share` goes into the log and has no other effect: no open conflicts with another.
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
    // On failure `attributes` is left as the caller passed it.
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
    // Independent of the query handle, so it can still be used after that handle is closed;
    // FreePreparsedData releases it.
    return new PreparsedData{sim::IndexOf(*found)};
}

bool GetCaps(PreparsedData* data, Capabilities& caps) {
    const auto lock = sim::Enter();
    const sim::Interface& found = S().world.interfaces[data->index];
    Log("GetCaps " + found.path);
    if (sim::Injected("GetCaps") || found.capsFail) return false;
    // Cleared first, so that fields the simulation does not fill hold no leftovers from the
    // caller.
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
    // An interface's own openFails plays no part here; it concerns OpenForQuery. Each success
    // gives a new handle, even for a path already open.
    if (!injected && found != nullptr && !(read ? world.readOpenFails : world.writeOpenFails)) {
        ++S().world.channels;
        channel = sim::NewChannel(read ? sim::ChannelKind::Read : sim::ChannelKind::Write, *found);
    }
    Log(std::string("OpenChannel ") + (read ? "read " : "write ") + path + " -> " +
        (channel == kNoChannel ? "none" : sim::Name(channel)));
    return channel;
}

// Closes query handles as well as read and write channels. Closing during a transfer is recorded
// and still done, and a second close is a violation.
void CloseChannel(Channel channel) {
    const auto lock = sim::Enter();
    sim::ChannelRecord* record = sim::Find(channel);
    if (record == nullptr) {
        sim::Violation("CloseChannel of a handle not open");
        return;
    }
    Log("CloseChannel " + sim::Name(channel));
    if (record->inProgress > 0) {
        sim::Violation("CloseChannel " + sim::Name(channel) + " with a read or write in progress");
    }
    record->open = false;
    if (record->kind == sim::ChannelKind::Query) {
        --S().world.queryHandles;
    } else {
        --S().world.channels;
    }
}

Wake CreateWake() {
    const auto lock = sim::Enter();
    if (sim::Injected("CreateWake") || S().world.wakeCreationFails) {
        Log("CreateWake -> null");
        return nullptr;
    }
    auto& table = S().wakeTable;
    // The size is read before the push, so the first wake is w1.
    table.push_back(sim::SimWake{static_cast<int>(table.size() + 1)});
    ++S().world.wakes;
    const Wake wake = reinterpret_cast<Wake>(&table.back());
    Log("CreateWake -> " + sim::WakeName(wake));
    return wake;
}

void CloseWake(Wake wake) {
    const auto lock = sim::Enter();
    sim::SimWake* live = sim::LiveWake(wake, "CloseWake");
    if (live == nullptr) {
        // LiveWake has already recorded a destroyed wake but passes null silently, so null is
        // recorded here.
        if (wake == nullptr) sim::Violation("CloseWake of null");
        return;
    }
    Log("CloseWake " + sim::WakeName(wake));
    if (live->users > 0) sim::Violation("CloseWake " + sim::WakeName(wake) + " during a wait");
    live->alive = false;
    --S().world.wakes;
}

void SetWake(Wake wake) {
    const auto lock = sim::Enter();
    Log("SetWake " + sim::WakeName(wake));
    if (sim::SimWake* live = sim::LiveWake(wake, "SetWake")) {
        live->woken = true;
        // All waiters share the condition variable, so all are notified and each checks its own
        // wake.
        S().wakeups.notify_all();
    }
}

// Does not go through Injected, so failOperation cannot make it fail. A wake already set returns
// at once without advancing the clock, but still counts as begun.
Outcome WaitForWake(Wake wake, std::uint32_t milliseconds) {
    auto lock = sim::Enter();
    sim::SimWake* live = sim::LiveWake(wake, "WaitForWake");
    Outcome result = Outcome::Failed;
    if (live != nullptr) {
        if (live->users > 0) sim::Violation("WaitForWake while another call waits on the wake");
        ++live->users;
        ++S().begun["WaitForWake"];
        result = live->woken ? Outcome::Woken : sim::RunOut(*live, milliseconds, lock);
        --live->users;
    }
    Log("WaitForWake " + sim::WakeName(wake) + " " + std::to_string(milliseconds) + " -> " +
        sim::ResultName(result));
    return result;
}

Outcome ReadReport(Channel channel, std::uint8_t* buffer, std::uint32_t length,
                   std::uint32_t milliseconds, Wake wake) {
    // The lambda can capture by reference because Serve runs it, if at all, before returning.
    return sim::Serve("ReadReport", sim::ChannelKind::Read, channel, length, milliseconds, wake,
                      S().world.readStartFails, [&](sim::SimWake& live, sim::Lock& lock) {
                          return sim::Read(live, buffer, length, milliseconds, lock);
                      });
}

Outcome WriteReport(Channel channel, const std::uint8_t* buffer, std::uint32_t length,
                    std::uint32_t milliseconds, Wake wake) {
    return sim::Serve("WriteReport", sim::ChannelKind::Write, channel, length, milliseconds, wake,
                      S().world.writeStartFails, [&](sim::SimWake& live, sim::Lock& lock) {
                          return sim::Write(live, buffer, length, milliseconds, lock);
                      });
}

std::uint32_t ReadWaitMs() {
    const auto lock = sim::Enter();
    Log("ReadWaitMs");
    return S().world.readWaitMs;
}

}  // namespace dalvex::host

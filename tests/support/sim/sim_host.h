// A scripted host for tests: interfaces, input reports and failures are set up by the test, every
// call is logged, and misuse of the host contract is recorded instead of crashing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"

namespace dalvex::sim {

struct Interface {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint16_t inputReportByteLength = 64;
    std::uint16_t outputReportByteLength = 64;
    // Injected failures of this interface's queries.
    bool detailFails = false;
    bool openFails = false;
    bool attributesFail = false;
    bool preparsedFails = false;
    bool capsFail = false;
};

// What the next read meets.
struct Arrival {
    // WaitFails: the read fails without taking anything (the wait itself failed).
    // CompletesWithError: the read ends with an error status (a removed device); `bytes` land in
    // the buffer all the same, as a driver may leave them, and the host reports the read as failed.
    enum class Kind { Report, WaitFails, CompletesWithError };
    Kind kind = Kind::Report;
    std::vector<std::uint8_t> bytes;  // the report as the device sends it, id byte first
    std::uint32_t delayMs = 0;        // after the read starts; longer than the wait means later
    // The report completes the read in the shadow of its cancel: the wait runs out, and the
    // report lands before the host's cancellation reaches the read.
    bool duringCancel = false;
    std::function<void()>
        onDelivery;  // runs as the report lands, e.g. to act from "another thread"
};

Arrival Report(std::vector<std::uint8_t> bytes, std::uint32_t delayMs = 0,
               std::function<void()> onDelivery = {});
Arrival ReportDuringCancel(std::vector<std::uint8_t> bytes);
Arrival FailedWait();
Arrival ErrorCompletion(std::vector<std::uint8_t> bytes = {});

struct World {
    std::vector<Interface> interfaces;
    std::deque<Arrival> arrivals;
    std::uint32_t readWaitMs = 500;  // what ReadWaitMs answers

    // Injected failures of global operations.
    bool enumerationFails = false;
    bool readOpenFails = false;
    bool writeOpenFails = false;
    bool wakeCreationFails = false;
    bool writesHang = false;
    bool writeWaitFails = false;
    // A hanging write that the device takes as its cancel comes: it completes after all.
    bool writeCompletesDuringCancel = false;
    // A read or write that cannot begin (the device is gone): it fails at once, takes no report
    // and reaches no device. While set, every one fails.
    bool readStartFails = false;
    bool writeStartFails = false;
    // Every write completes with an error status; it is reported as failed.
    bool writeCompletesWithError = false;
    // One call failing: the `failCall`th call (from 1) of `failOperation`, as the host fails it
    // (null, kNoChannel or false; a read or write that cannot begin; "Completion": the read or
    // write that completes then ends with an error). `calls` counts every call of each of them:
    // BeginEnumeration, EnumerateInterface, GetInterfaceDetail, OpenForQuery, GetAttributes,
    // GetPreparsedData, GetCaps, OpenChannel, CreateWake, ReadReport, WriteReport, Completion.
    std::string failOperation;
    int failCall = 0;
    std::map<std::string, int> calls;

    // Real milliseconds that the host's cancellation of a read or write, after a time-out or a
    // wake, takes before the call returns.
    std::uint32_t cancelDelayMs = 0;
    // Another thread in the test: a read or write that would run out (no report due, a hanging
    // write) blocks for its time in real time instead, and SetWake ends it early.
    bool realTime = false;

    // Observations.
    std::vector<std::string> log;                    // one line per host call
    std::vector<std::string> violations;             // misuse of the host contract
    std::vector<std::vector<std::uint8_t>> written;  // output reports, as many bytes as asked
    std::vector<std::uint32_t> readLengths;          // byte count of every read begun
    std::uint64_t clockMs = 0;                       // virtual time spent in waits

    // Live resources: every count returns to zero once everything is released.
    int sets = 0;
    int details = 0;
    int queryHandles = 0;
    int channels = 0;
    int wakes = 0;
    int preparsed = 0;
};

// The world of the current test; Reset gives a fresh one and forgets every handle. Every host
// call takes the host's own lock, so threads may call the host at once; the test touches the
// world only while no other thread is in the host.
World& Current();
void Reset();

// How many ReadReport, WriteReport or WaitForWake calls (`operation`) have begun to wait: for a
// test that acts from another thread while one is in progress.
int Begun(const std::string& operation);

// True when the log has a line starting with `prefix`.
bool Logged(const std::string& prefix);
// How many log lines start with `prefix`.
int CountLogged(const std::string& prefix);

}  // namespace dalvex::sim

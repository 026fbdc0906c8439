// Test doubles of the kernel32 functions the Win32 host's channels call, for the handles that the
// discovery doubles (api_doubles.h) give out: each ReadFile and WriteFile meets the next step of a
// script, so that an edge a real device meets once in a long while (a report completing the read
// just as CancelIo comes) happens on every run. Events and waits are the system's own. Linked
// into one program only: they take the place of ReadFile, WriteFile, CancelIo,
// GetOverlappedResult, CreateEventA and GetVersionExA for the whole of it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace io_doubles {

using Bytes = std::vector<std::uint8_t>;

// What one ReadFile or WriteFile meets.
enum class Step {
    Now,           // the report is there (read) or taken (write) at once
    Never,         // nothing comes: the operation stays pending until CancelIo cancels it
    DuringCancel,  // pending, and completed by the device as CancelIo comes: CancelIo finds
                   // nothing left to cancel
};

struct Read {
    Step step;
    Bytes report;  // id byte first; Never takes none
};

struct World {
    std::deque<Read> reads;
    std::deque<Step> writes;
    bool eventsFail = false;  // CreateEventA answers null, as when handles run out
    DWORD major = 6;          // what GetVersionExA answers
    DWORD minor = 1;

    std::vector<std::string> log;  // ReadFile, WriteFile, CancelIo, GetOverlappedResult calls
    std::vector<Bytes> written;    // reports the device took
    int withoutEvent = 0;          // ReadFile or WriteFile calls whose record has no event
};

World& TheWorld();
void Reset();
int CountLogged(const std::string& prefix);

}  // namespace io_doubles

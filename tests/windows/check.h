// A small check harness for the programs that run under wine, where GoogleTest is not built.
// Each failed check prints its case, file and line; Summary prints "N passed, N failed" and gives
// the exit status (non-zero when a check failed or none ran).
#pragma once

#include <cstdio>

namespace check {

struct Tally {
    int passed = 0;
    int failed = 0;
    const char* currentCase = "";
};

inline Tally& State() {
    static Tally tally;
    return tally;
}

inline void Case(const char* name) {
    State().currentCase = name;
}

inline bool Record(bool ok, const char* expression, const char* file, int line) {
    Tally& tally = State();
    if (ok) {
        ++tally.passed;
    } else {
        ++tally.failed;
        std::printf("FAILED [%s] %s:%d: %s\n", tally.currentCase, file, line, expression);
    }
    return ok;
}

inline int Summary() {
    const Tally& tally = State();
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    std::fflush(stdout);
    return tally.failed == 0 && tally.passed > 0 ? 0 : 1;
}

}  // namespace check

#define CHECK(condition) \
    ::check::Record(static_cast<bool>(condition), #condition, __FILE__, __LINE__)

// The table that the figure programs of the test guest print: per report, a bare loop against
// Dalvex on the same device, with the steps that failed counted and left out of the times.
#pragma once

#include <cstdio>

namespace figures {

inline void PrintHeader() {
    std::printf("%-24s %12s %12s %8s\n", "per report, us", "bare loop", "Dalvex", "ratio");
}

// One row from the summed times of `steps` steps a side.
inline void PrintRow(const char* name, int steps, double bareSeconds, int bareFailures,
                     double librarySeconds, int libraryFailures) {
    const double bareUs = bareSeconds * 1e6 / (steps - bareFailures);
    const double libraryUs = librarySeconds * 1e6 / (steps - libraryFailures);
    std::printf("%-24s %12.1f %12.1f %8.2f\n", name, bareUs, libraryUs, libraryUs / bareUs);
    if (bareFailures + libraryFailures > 0) {
        std::printf("  failed steps, left out: %d bare, %d Dalvex\n", bareFailures,
                    libraryFailures);
    }
}

}  // namespace figures

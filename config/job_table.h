// What distinguishes the three configuration jobs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pentrel {

enum class JobId : std::size_t { kDownloadConfigFile, kUploadConfigFile, kFlashScannerFile };

struct Job {
    const char* entryPoint;           // the engine's plain export name
    std::uint32_t zeroArguments;      // 32-bit zeros after the status address
    std::uint32_t argumentBytes;      // what a 32-bit stdcall entry point removes
    std::uint32_t waitAfterUnloadMs;  // paid only when the engine ran
};

inline constexpr std::array<Job, 3> kJobs{{
    {"DownloadConfigFile", 1, 16, 0},
    {"UploadConfigFile", 1, 16, 0},
    {"FlashScannerFile", 2, 20, 10000},
}};

constexpr const Job& JobFor(JobId id) {
    return kJobs[static_cast<std::size_t>(id)];
}

}  // namespace pentrel

// A stand-in for an engine that someone left where the bridge must never look (the current
// directory, a PATH directory): it has the real engine's file name and entry points, and as it
// is loaded it creates the file "planted-engine-ran" in the current directory, before any entry
// point could be looked up. Its entry points write the status 666.
#include <cstdint>
#include <cstdio>

#include "engine_calling_convention.h"
#include "engine_export.h"

namespace {

constexpr std::int32_t kPlantedStatus = 666;

__attribute__((constructor)) void OnLoad() {
    if (std::FILE* marker = std::fopen("planted-engine-ran", "w")) {
        std::fclose(marker);
    }
}

}  // namespace

ENGINE_EXPORT void WENDRAKE_CALL DownloadConfigFile(const void*, const char16_t*,
                                                    std::int32_t* status, std::int32_t) {
    *status = kPlantedStatus;
}

ENGINE_EXPORT void WENDRAKE_CALL UploadConfigFile(const void*, const char16_t*,
                                                  std::int32_t* status, std::int32_t) {
    *status = kPlantedStatus;
}

ENGINE_EXPORT void WENDRAKE_CALL FlashScannerFile(const void*, const char16_t*,
                                                  std::int32_t* status, std::int32_t,
                                                  std::int32_t) {
    *status = kPlantedStatus;
}

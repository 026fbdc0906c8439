#include "job_call.h"

#include <cstdint>

#include "engine_calling_convention.h"
#include "engine_loader.h"
#include "transfer_params.h"
#include "wide_string.h"

namespace pentrel {

namespace {

using FourWordEntry = void(WENDRAKE_CALL*)(TransferParams*, const char16_t*, std::int32_t*,
                                           std::int32_t);
using FiveWordEntry = void(WENDRAKE_CALL*)(TransferParams*, const char16_t*, std::int32_t*,
                                           std::int32_t, std::int32_t);

// The bytes a call of this entry-point type pushes: one 32-bit word per argument on the 32-bit
// engine.
template <typename... Words>
constexpr std::uint32_t PushedBytes(void(WENDRAKE_CALL*)(Words...)) {
    return (0u + ... +
            static_cast<std::uint32_t>(sizeof(Words)));  // NOLINT(bugprone-sizeof-expression)
}

// A stdcall entry point removes its own arguments: each job's call must push exactly what the
// 32-bit entry point removes, or the stack is corrupt after the call.
constexpr bool CallMatchesEngine(const Job& job) {
    switch (job.zeroArguments) {
        case 1:
            return PushedBytes(FourWordEntry{}) == job.argumentBytes;
        case 2:
            return PushedBytes(FiveWordEntry{}) == job.argumentBytes;
        default:
            return false;
    }
}

constexpr bool EveryCallMatchesEngine() {
    for (const Job& job : kJobs) {
        if (!CallMatchesEngine(job)) {
            return false;
        }
    }
    return true;
}
static_assert(kPointerBytes != 4 || EveryCallMatchesEngine());

TransferParams MakeParams(const JobInts& ints) {
    // Aggregate order is the block's: param4 before param3, param6 before param5.
    return TransferParams{ints.param1, ints.param2,      ints.param4,      ints.param3, 1,
                          ints.param6, kSharedEmptyWide, kSharedEmptyWide, ints.param5};
}

void CallEntryPoint(EntryPoint entry, const Job& job, TransferParams& params,
                    const WideBuffer& file, std::int32_t& status) {
    if (job.zeroArguments == 2) {
        reinterpret_cast<FiveWordEntry>(entry)(&params, file.data(), &status, 0, 0);
    } else {
        reinterpret_cast<FourWordEntry>(entry)(&params, file.data(), &status, 0);
    }
}

// The engine is unloaded when this returns, on every path; `ran` tells whether it was called.
jint CallEngine(JNIEnv* env, const Job& job, jstring file, const JobInts& ints, jstring text,
                bool& ran) {
    const EngineLibrary engine;
    if (!engine.loaded()) {
        return kBridgeFailure;
    }
    const EntryPoint entry = engine.Find(job.entryPoint);
    if (entry == nullptr || file == nullptr) {
        return kBridgeFailure;
    }
    std::int32_t status = kBridgeFailure;
    WideBuffer fileWide{};
    if (!CopyUtf16(env, file, fileWide)) {
        return kBridgeFailure;
    }
    TransferParams params = MakeParams(ints);
    WideBuffer textWide{};
    if (text != nullptr) {
        if (!CopyUtf16(env, text, textWide)) {
            return kBridgeFailure;
        }
        params.text = textWide.data();
    }
    CallEntryPoint(entry, job, params, fileWide, status);
    ran = true;
    return status;
}

}  // namespace

jint RunJob(JNIEnv* env, JobId id, jstring file, const JobInts& ints, jstring text) {
    const Job& job = JobFor(id);
    bool ran = false;
    const jint status = CallEngine(env, job, file, ints, text, ran);
    if (ran && job.waitAfterUnloadMs > 0) {
        WaitMilliseconds(job.waitAfterUnloadMs);
    }
    return status;
}

}  // namespace pentrel

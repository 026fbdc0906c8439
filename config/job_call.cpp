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

TransferParams MakeParams(const JobInts& ints, const WideBuffer& text) {
    // Aggregate order is the block's: param4 before param3, param6 before param5.
    return TransferParams{ints.param1, ints.param2, ints.param4,      ints.param3, 1,
                          ints.param6, text.data(), kSharedEmptyWide, ints.param5};
}

void CallEntryPoint(EntryPoint entry, const Job& job, TransferParams& params,
                    const WideBuffer& file, std::int32_t& status) {
    if (job.zeroArguments == 2) {
        reinterpret_cast<FiveWordEntry>(entry)(&params, file.data(), &status, 0, 0);
    } else {
        reinterpret_cast<FourWordEntry>(entry)(&params, file.data(), &status, 0);
    }
}

// Every argument is taken before the engine is loaded: a call that fails must not run the
// initialisers of whatever engine is installed. The engine is unloaded when this returns, on
// every path; `ran` tells whether it was called.
jint CallEngine(JNIEnv* env, const Job& job, jstring file, const JobInts& ints, jstring text,
                bool& ran) {
    WideBuffer fileWide{};
    if (file == nullptr || !CopyUtf16(env, file, fileWide)) {
        return kBridgeFailure;
    }
    // A null text is an empty string in a writable buffer of the call's own, like any other
    // text: an engine that writes into its text must not meet read-only memory.
    WideBuffer textWide{};
    if (text != nullptr && !CopyUtf16(env, text, textWide)) {
        return kBridgeFailure;
    }
    TransferParams params = MakeParams(ints, textWide);

    const EngineLibrary engine;
    if (!engine.loaded()) {
        return kBridgeFailure;
    }
    const EntryPoint entry = engine.Find(job.entryPoint);
    if (entry == nullptr) {
        return kBridgeFailure;
    }
    std::int32_t status = kBridgeFailure;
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

// One configuration job: load the engine, call its entry point once, unload it.
#pragma once

#include <jni.h>

#include "job_table.h"

namespace pentrel {

// The bridge's own failures; any other result is the engine's status, passed on unchanged.
inline constexpr jint kBridgeFailure = -1;

// The six int arguments of every job, in the order of the Java method.
struct JobInts {
    jint param1;
    jint param2;
    jint param3;
    jint param4;
    jint param5;
    jint param6;
};

// Runs the job on the calling thread and returns the status the engine wrote, or -1 when `file`
// is null, a string has more than 1254 UTF-16 units or holds U+0000 (nothing is loaded for
// these), the engine or its entry point is missing, or the engine wrote nothing. Waits the job's
// pause only when the engine ran.
jint RunJob(JNIEnv* env, JobId id, jstring file, const JobInts& ints, jstring text);

}  // namespace pentrel

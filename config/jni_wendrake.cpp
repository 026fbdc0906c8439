// The three native methods of com.quorvane.javapos.wendrake.Wendrake. The generated header
// declares them, so a signature that drifts from the Java class fails to compile.
#include "com_quorvane_javapos_wendrake_Wendrake.h"
#include "job_call.h"

using pentrel::JobId;
using pentrel::RunJob;

extern "C" {

// A null `file` gives -1 before any engine is loaded, while a null `text` goes on as an empty
// string.
JNIEXPORT jint JNICALL Java_com_quorvane_javapos_wendrake_Wendrake_DownloadConfigFile(
    JNIEnv* env, jclass, jstring file, jint param1, jint param2, jint param3, jint param4,
    jint param5, jint param6, jstring text) {
    // The six ints share one type, so the compiler would not notice a swap: keep Java's order
    // here, since MakeParams reorders them for the engine.
    return RunJob(env, JobId::kDownloadConfigFile, file,
                  {param1, param2, param3, param4, param5, param6}, text);
}

JNIEXPORT jint JNICALL Java_com_quorvane_javapos_wendrake_Wendrake_UploadConfigFile(
    JNIEnv* env, jclass, jstring file, jint param1, jint param2, jint param3, jint param4,
    jint param5, jint param6, jstring text) {
    return RunJob(env, JobId::kUploadConfigFile, file,
                  {param1, param2, param3, param4, param5, param6}, text);
}

JNIEXPORT jint JNICALL Java_com_quorvane_javapos_wendrake_Wendrake_FlashScannerFile(
    JNIEnv* env, jclass, jstring file, jint param1, jint param2, jint param3, jint param4,
    jint param5, jint param6, jstring text) {
    // This job passes a second trailing zero, and once the engine has run and been unloaded,
    // RunJob holds the calling thread for 10000 ms.
    return RunJob(env, JobId::kFlashScannerFile, file,
                  {param1, param2, param3, param4, param5, param6}, text);
}
}

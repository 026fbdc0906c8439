/*
 * Copies a Java string into a fixed buffer for the engine, refusing one that would not arrive
 * whole.
 */
#include "wide_string.h"

#include <algorithm>

namespace pentrel {

static_assert(sizeof(jchar) == sizeof(char16_t) && alignof(jchar) == alignof(char16_t),
              "the VM writes its UTF-16 units straight into the engine's buffer");

bool CopyUtf16(JNIEnv* env, jstring string, WideBuffer& buffer) {
    const jsize length = env->GetStringLength(string);
    if (length > kMaxWideUnits) {
        return false;
    }
    env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(buffer.data()));
    const auto end = buffer.begin() + length;
    // Only the copied units are searched: the zero-filled tail behind them would always match.
    if (std::find(buffer.begin(), end, u'\0') != end) {
        return false;
    }
    *end = u'\0';
    return true;
}

}  // namespace pentrel

// UTF-16 strings as the engine receives them: zero-terminated, in buffers of the call's own
// storage, and one shared empty string.
#pragma once

#include <jni.h>

#include <array>
#include <cstddef>

namespace pentrel {

inline constexpr std::size_t kWideCapacity = 1255;  // units, the terminating zero included
inline constexpr jsize kMaxWideUnits = static_cast<jsize>(kWideCapacity) - 1;

using WideBuffer = std::array<char16_t, kWideCapacity>;

// The one empty string of every call's emptyText; read-only, so the engine must never write it.
inline constexpr char16_t kSharedEmptyWide[1] = {u'\0'};

// Copies the string's own UTF-16 units, then a zero unit, into the zero-filled buffer. Returns
// false when the string has more units than the buffer holds (the buffer then untouched), or
// when it holds U+0000 (the buffer's content then undefined): the engine would read a shortened
// string, and a shortened file name could name another file. Takes nothing from the VM that needs
// releasing.
bool CopyUtf16(JNIEnv* env, jstring string, WideBuffer& buffer);

}  // namespace pentrel

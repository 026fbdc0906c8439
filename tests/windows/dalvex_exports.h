// The seven native methods of Dalvex.dll, resolved by the names a VM of this width looks up.
#pragma once

#include <jni.h>
#include <windows.h>

#include <string>

#include "dll_loading.h"

namespace dlltest {

using Control = jboolean(JNICALL*)(JNIEnv*, jclass);
using SetMode = jboolean(JNICALL*)(JNIEnv*, jclass, jboolean);
using Read = jcharArray(JNICALL*)(JNIEnv*, jclass);
using Write = jboolean(JNICALL*)(JNIEnv*, jclass, jcharArray);

// The pointers hold only while the module stays loaded.
struct Dalvex {
    Control open, openScale, isDeviceExist, close;
    SetMode setMode;
    Read read;
    Write write;
};

template <typename Function>
Function DalvexExport(HMODULE module, const char* method, int argumentBytes) {
    // On 32 bits, "Open" with 8 bytes is looked up as
    // "_Java_com_quorvane_javapos_usb_TavroHIDOper_Open@8"; on 64 bits the byte count is ignored.
    const std::string name = std::string("Java_com_quorvane_javapos_usb_TavroHIDOper_") + method;
    return Resolve<Function>(module, name.c_str(), argumentBytes);
}

// False unless every method was found.
inline bool Bind(HMODULE module, Dalvex& dll) {
    // JNIEnv* and jclass take 4 bytes each on a 32-bit stack, hence 8. A third argument makes it
    // 12, even a one-byte jboolean, which still fills a 4-byte slot.
    dll.open = DalvexExport<Control>(module, "Open", 8);
    dll.openScale = DalvexExport<Control>(module, "OpenScale", 8);
    dll.isDeviceExist = DalvexExport<Control>(module, "IsDeviceExist", 8);
    dll.close = DalvexExport<Control>(module, "Close", 8);
    dll.setMode = DalvexExport<SetMode>(module, "SetMode", 12);
    dll.read = DalvexExport<Read>(module, "read", 8);
    dll.write = DalvexExport<Write>(module, "write", 12);
    // GetProcAddress gives null for a name it can't find, so one missing export makes the whole
    // result false.
    return dll.open && dll.openScale && dll.isDeviceExist && dll.close && dll.setMode && dll.read &&
           dll.write;
}

}  // namespace dlltest

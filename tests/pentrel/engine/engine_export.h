// How a test engine exports its entry points. The 32-bit Windows engine is exported through a
// .def file that names the decorated stdcall symbols, so that argument bytes that drift from the
// contract fail its link.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define ENGINE_EXPORT extern "C"
#elif defined(_WIN32)
#define ENGINE_EXPORT extern "C" __declspec(dllexport)
#else
#define ENGINE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

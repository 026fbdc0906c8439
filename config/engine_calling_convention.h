// The calling convention of the configuration engine's entry points, shared by the bridge and
// by any engine built with this project.
#pragma once

// The 32-bit Windows engine removes its own arguments (stdcall); every other platform has one
// C convention.
#if defined(_WIN32) && !defined(_WIN64)
#define WENDRAKE_CALL __stdcall
#else
#define WENDRAKE_CALL
#endif

#pragma once
// <windows.h> for the files that also speak the control-program vocabulary,
// and <winternl.h> for the native calls the lister looks up. Its ULONG is 32
// bits on every platform, Windows' is a type of its own, so Windows' ULONG and
// PULONG are renamed while its headers are read. NO_ERROR
// and the ERROR_ codes the layer uses are macros there, with the same values.

#include "platform/dos_types.h"

#define ULONG WINDOWS_ULONG
#define PULONG WINDOWS_PULONG
#include <windows.h>
#include <winternl.h>
#undef ULONG
#undef PULONG

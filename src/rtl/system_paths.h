// The paths the host hands back in buffers of the caller's size: the running program's own
// path, the temporary folder, the Windows folder and the system folder. Each comes whole or not at
// all; a path cut to fit a buffer is never taken for the real one.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sfx {

// The size of the first buffer for the program's path, and the longest path Windows has.
inline constexpr std::uint32_t kFirstModuleBuffer = 261;
inline constexpr std::uint32_t kLongestPath = 32767;

// The running program's full path, asked again with a larger buffer as long as the host
// says it was cut. Throws Failure when the host gives none, or none that is whole.
Text ModuleFileName(Host& host);

// GetTempPathW, then again with the size it asked for should the path not fit: the whole
// path, or empty when the host gives none.
Text TempPath(Host& host);

// GetWindowsDirectoryW in the same way: the whole path, or empty.
Text WindowsDirectory(Host& host);

// GetSystemDirectoryW in the same way: the whole path, or empty.
Text SystemDirectory(Host& host);

}  // namespace sfx

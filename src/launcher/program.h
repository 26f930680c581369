// The program as the entry sees it: runtime start-up, one LaunchSetup, the exit code.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sfx {

// Initialises the runtime (the lower-casing locale), runs LaunchSetup once and returns the
// process exit code: LaunchSetup's (0 unless its launch options give exit codes), 1 after a
// failure that escaped it (reported first, in an error box or where no one can see on the
// standard error handle).
std::uint32_t RunProgram(Host& host);

}  // namespace sfx

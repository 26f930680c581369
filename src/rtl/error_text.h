// The operating system's text for an error code, as failure messages show it.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sfx {

// The host's message text for code, without trailing blanks, control characters and '.'.
Text SysErrorMessage(Host& host, std::uint32_t code);

}  // namespace sfx

// What the user sees of a run: message boxes and Explorer windows, shown by the ending
// alone (ending.h), which first asks whether anyone is there to see them.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sfx {

// A modal box owned by the calling thread's active window; the button is not examined.
void ShowMessageBox(Host& host, const Text& text, const Text& caption, std::uint32_t flags);

// ShellExecuteW(NULL, "explore", folder, NULL, NULL, SW_SHOW); the result is not examined.
void ExploreFolder(Host& host, const Text& folder);

}  // namespace sfx

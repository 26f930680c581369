// Recursive folder deletion: a folder with everything in it, as far as the host lets it go.
#pragma once

#include "host/host.h"

namespace sfx {

// Deletes folder (with or without a trailing '\') and everything in it, depth first. Every
// item's attributes are reset to normal before it goes, so read-only, hidden and system items
// go too. A link (reparse point) is removed as a link and never entered, so nothing outside
// the folder is touched. An item that cannot be deleted (in use, access denied) is passed
// over without a message, and the folders holding it stay. Throws Failure when folder is not
// an existing folder.
void DeleteTree(Host& host, const Text& folder);

}  // namespace sfx

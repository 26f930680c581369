// A compiled resource file (.res, what windres -O res and rc make): a list of entries, each a
// header naming type, name and language, then the data. Read into resource items whose data
// stays in the file.
#pragma once

#include <vector>

#include "packer/base/file_io.h"
#include "packer/pe/pe_resources.h"

namespace sfx::pack {

// Every resource of file; a file that is not a whole .res fails with one line.
std::vector<ResourceItem> ReadResFile(const fs::path& file);

}  // namespace sfx::pack

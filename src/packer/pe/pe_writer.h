// Writes a copy of a stub with resources added or replaced: the whole resource tree is laid
// out anew in one resource section, the headers (section table, data directories, image
// size, checksum) are updated, and an Authenticode signature on the stub is dropped, since
// the changed image would no longer match it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "packer/pe/pe_compose.h"
#include "packer/pe/pe_resources.h"

namespace sfx::pack {

struct PeWriteOptions {
  // Called with each warning (a dropped signature), one line each.
  std::function<void(const std::string&)> warn;
  // What to suggest when a PE32 image would grow too large to load.
  std::string largeImageHint = "use the x64 stub";
};

// Writes stub + added into out (a path that must not be the stub). Items of added replace
// every language of a resource with the same type and name in the stub.
void WritePeWithResources(const fs::path& stub, std::vector<ResourceItem> added,
                          const fs::path& out, const PeWriteOptions& options);
// The same with the whole set of changes: an icon, version information, a .res merged.
void WritePeWithResources(const fs::path& stub, ResourceChanges changes, const fs::path& out,
                          const PeWriteOptions& options);

}  // namespace sfx::pack

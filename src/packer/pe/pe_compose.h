// What a packed executable's resource tree is made of: the stub's resources, the packer's own
// (record, payload, icon, version), and those of a user's .res file, with the rules that keep
// the launcher whole: a .res adds, but never replaces the stub's manifest or the launcher's own
// resources; an icon or version given replaces the stub's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/pe/pe_icon.h"
#include "packer/pe/pe_resources.h"
#include "packer/pe/pe_version.h"

namespace sfx::pack {

struct ResourceChanges {
  std::vector<ResourceItem> added;           // replace stub items of the same type and name
  std::vector<std::uint16_t> replacedTypes;  // every stub item of these types goes
  std::vector<ResourceItem> dropped;         // stub items of the same type and name go
  std::vector<ResourceItem> merged;          // from a .res file
  fs::path mergedFrom;
  std::vector<std::string> warnings;  // what was changed in the .res's resources, one line each
};

// The resources the packed image holds; a .res that would replace what it must not fails
// with one line saying which resource.
std::vector<ResourceItem> ComposeResources(std::vector<ResourceItem> stub, ResourceChanges changes);

// The identity a user gives a setup: an .ico, version information, a .res.
struct Identity {
  std::optional<fs::path> icon;
  std::vector<IconImage> iconImages;  // an icon taken from elsewhere, where no .ico is given
  std::optional<VersionInfo> version;
  std::optional<fs::path> resources;
};
// The changes that carry ours (the record and payload) and the identity.
ResourceChanges IdentityChanges(std::vector<ResourceItem> ours, const Identity& identity);

// "RT_MANIFEST #1", "RT_RCDATA SFXRECORD": a resource as messages name it.
std::string ShowResource(const ResourceId& type, const ResourceId& name);

}  // namespace sfx::pack

// The identity a setup program carries, read so that the executable wrapping it can show the
// same: the group icon Explorer shows for it, each of its images as the file holds them, and
// its version information.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/pe/pe_icon.h"
#include "packer/pe/pe_version.h"

namespace sfx::pack {

struct SetupIdentity {
  std::vector<IconImage> icon;  // the first group's images, in its order; empty: no icon
  std::optional<DecodedVersion> version;
};

// Nothing when the file is no PE image at all (no "MZ" and "PE" signatures: a script, an
// installer database). A PE image that cannot be read whole, or whose icon group or version
// information is malformed, fails with one line naming what, so that a caller can warn;
// what names the file ("run file setup.exe").
std::optional<SetupIdentity> ReadSetupIdentity(const fs::path& file, const std::string& what);

}  // namespace sfx::pack

// The identity a setup gets by default from the program it runs: that program's icon and
// version information, beneath whatever the options and a .res give, field by field; and
// where each field of the result came from.
#pragma once

#include <string>
#include <vector>

#include "packer/commands/commands.h"
#include "packer/pe/pe_compose.h"
#include "packer/pe/setup_identity.h"
#include "packer/setup/identity_sources.h"

namespace sfx::pack {

struct IdentityPlan {
  Identity identity;  // what IdentityChanges carries into the image
  std::vector<IdentitySource> sources;
  // The version information is the setup's own, made from its file name where nothing gave
  // one: its ProductName names the file, not a product.
  bool ownVersion = false;
};

// The identity of the setup written to out. inherited is what the run file (named runFile, as
// the record names it) carries; empty when nothing is to be taken from it. A field an option
// or the .res gives is never taken. Where nothing gives a version, the setup gets one of its
// own from out's name, never the stub's, which names the launcher.
IdentityPlan PlanIdentity(const IdentityOptions& options, const fs::path& out,
                          const SetupIdentity& inherited, const std::string& runFile);

// The version options that give the inherited version information with the given options
// over it: numbers, language and strings taken where no option gives them, but never the
// FileDescription and OriginalFilename, which the setup has of its own.
VersionOptions InheritedVersionOptions(const DecodedVersion& inherited,
                                       const VersionOptions& given);

}  // namespace sfx::pack

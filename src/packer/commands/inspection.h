// A packed executable read back the way the launcher reads it, without Windows: the report
// that info and verify print, as text or as JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format/launch_options.h"
#include "packer/base/file_io.h"
#include "packer/setup/packed_exe.h"
#include "packer/setup/record_codec.h"
#include "packer/zip/archive_check.h"

namespace sfx::pack {

struct Inspection {
  std::optional<std::uint32_t> stubFormat;
  PackedExe packed;
  std::optional<DecodedRecord> record;
  std::optional<LaunchOptions> options;  // read whole; absent or damaged: none
  OptionsDamage optionsDamage = OptionsDamage::kNone;
  std::optional<InflateResult> inflated;
  std::optional<ArchiveListing> listing;
};

// The archive as the launcher would write it: the first ArchiveSize bytes of the stream, or
// all of it when ArchiveSize is 0 or less. With problems, each problem is collected there
// (verify); without, the first one fails (info).
Inspection Inspect(InputFile& exe, std::vector<std::string>* problems, const Warn& warn);

// What Windows would not show of the identity fails; what it ignores is named.
void IdentityProblems(const IdentityReport& id, std::vector<std::string>& problems,
                      std::vector<std::string>& warnings);

// An entry's time as both printers show it.
std::string TimeText(DosTime time);

}  // namespace sfx::pack

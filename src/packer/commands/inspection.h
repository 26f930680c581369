// A packed executable read back the way the launcher reads it, without Windows: the one report
// that info and verify print, as text (inspect_text.h) or as JSON (inspect_json.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/commands/launch_options.h"
#include "packer/setup/packed_exe.h"
#include "packer/setup/record_codec.h"
#include "packer/zip/archive_check.h"

namespace sfx::pack {

// One thing verify finds wrong: a stable code for scripts (kebab-case, never reworded) and
// the line that says it.
struct Problem {
  std::string code;
  std::string text;
};

// What ends info's reading at its first problem (RunInfo reports it as a Failure).
struct InspectionStopped {
  Problem problem;
};

struct Inspection {
  std::optional<std::uint32_t> stubFormat;
  PackedExe packed;
  std::optional<DecodedRecord> record;
  std::optional<LaunchOptions> options;  // read whole; absent or damaged: none
  OptionsDamage optionsDamage = OptionsDamage::kNone;
  std::optional<InflateResult> inflated;
  std::optional<ArchiveListing> listing;
  // verify's findings: everything wrong, and what is off but harmless (info warns at once).
  std::vector<Problem> problems;
  std::vector<std::string> warnings;
};

// info's reading: the first problem ends it (InspectionStopped); the archive's warnings go to
// warn.
Inspection InspectForInfo(InputFile& exe, const Warn& warn);

// verify's reading: every check the launcher's run depends on and what Windows would not show
// of the identity, each problem and warning collected in the report.
Inspection InspectForVerify(InputFile& exe);

// What a launcher that writes no archive file pays for the shape of source's archive, beyond
// its two passes over the payload: one line to warn for each thing that costs another.
void WarnSlowWithoutArchiveFile(ByteSource& source, const Warn& warn);

// An entry's time as both printers show it.
std::string TimeText(DosTime time);

}  // namespace sfx::pack

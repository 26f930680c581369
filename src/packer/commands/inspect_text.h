// info's and verify's text form of a packed executable's inspection.
#pragma once

#include "packer/commands/commands.h"
#include "packer/commands/inspection.h"

namespace sfx::pack {

// The stub format, record, launch options, sections, identity and the listing, a line each.
void PrintText(const Inspection& in, const Console& console);

// verify's text form of exePath's inspection: each warning and problem a line, or the line that
// says it is OK; returns whether it is.
bool PrintVerifyText(const Inspection& in, const fs::path& exePath, const Console& console);

}  // namespace sfx::pack

// The launcher's run: LaunchSetup and the routines of its stages, in the order they run.
// startup and the setup record (here), the archive file (archive_stage.h), unpacking
// (unpack_stage.h), the elevated run (run_stage.h).
#pragma once

#include <cstdint>
#include <exception>

#include "host/host.h"
#include "launcher/TypeDefUnit.h"
#include "launcher/archive_stage.h"
#include "launcher/unpack_stage.h"
#include "launcher/work_folder.h"
#include "rtl/lower_case.h"

namespace sfx {

// The whole run in one pass. Failures from the record on are shown in a box captioned
// "Error"; only a failure of the test switch's lower-casing escapes.
void LaunchSetup(Host& host, const LowerCase& lowerCase);

// The text of a standard exception (out of memory and the like), for the error box.
Text ExceptionText(const std::exception& e);

// Whether the first command-line argument, lower-cased, is "/test".
bool IsTestMode(Host& host, const LowerCase& lowerCase);

}  // namespace sfx

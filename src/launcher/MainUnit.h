// The launcher's run: LaunchSetup, which reads the setup record and then calls the stages in
// order: the archive file (archive_stage.h), unpacking (unpack_stage.h), the elevated run
// (run_stage.h). What the user sees goes through user_interface.h.
#pragma once

#include <cstdint>
#include <exception>

#include "host/host.h"
#include "rtl/lower_case.h"

namespace sfx {

// The whole run in one pass. Failures from the record on are shown in a box captioned
// "Error"; only a failure of the test switch's lower-casing escapes. Returns the exit code
// the run asks for: 0 unless its launch options ask for exit codes (session.h).
std::uint32_t LaunchSetup(Host& host, const LowerCase& lowerCase);

// The text of a standard exception (out of memory and the like), for the error box.
Text ExceptionText(const std::exception& e);

// Whether the first command-line argument, lower-cased, is "/test".
bool IsTestMode(Host& host, const LowerCase& lowerCase);

}  // namespace sfx

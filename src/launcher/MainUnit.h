// The launcher's run: LaunchSetup, which reads the setup record and then calls the stages in
// order: the archive file (archive_stage.h), unpacking (unpack_stage.h), the elevated run
// (run_stage.h). Each hands back an outcome, and ending.h ends the run with it.
#pragma once

#include <cstdint>
#include <exception>

#include "host/host.h"
#include "launcher/session.h"
#include "rtl/lower_case.h"

namespace sfx {

// The whole run in one pass, ended by EndRun (ending.h). Failures from the record on end as
// the catch-all's outcome; only a failure of the test switch's lower-casing escapes. Returns
// the exit code: 0 unless the launch options give exit codes (session.h).
std::uint32_t LaunchSetup(Session& session, const LowerCase& lowerCase);

// The text of a standard exception (out of memory and the like), for the error box.
Text ExceptionText(const std::exception& e);

// Whether the first command-line argument, lower-cased, is "/test".
bool IsTestMode(Host& host, const LowerCase& lowerCase);

}  // namespace sfx

// The last stage of a run: start the setup program elevated, wait for it, clean up.
#pragma once

#include "host/host.h"
#include "launcher/ending.h"
#include "launcher/session.h"

namespace sfx {

// extractFolder ends in '\'; runFileName is the record's text as it stands. The setup
// program gets the parameters the launch options give; its exit code is read where the
// session gives exit codes. Unattended, the shell is asked to show no box of its own. A
// refused or failed start hands back the extraction folder for the user to finish in.
Outcome RunSetupStage(Session& session, const Text& extractFolder, const Text& runFileName,
                      const Text& archiveFile);

}  // namespace sfx

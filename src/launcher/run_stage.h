// The last stage of a run: start the setup program elevated, wait for it, clean up.
#pragma once

#include "host/host.h"
#include "launcher/session.h"

namespace sfx {

// extractFolder ends in '\'; runFileName is the record's text as it stands. The setup
// program gets the parameters the launch options give; its exit code becomes the run's
// where the session gives exit codes.
void RunSetupStage(Session& session, const Text& extractFolder, const Text& runFileName,
                   const Text& archiveFile);

}  // namespace sfx

// The last stage of a run: start the setup program elevated, wait for it, clean up.
#pragma once

#include "host/host.h"

namespace sfx {

// extractFolder ends in '\'; runFileName is the record's text as it stands.
void RunSetupStage(Host& host, const Text& extractFolder, const Text& runFileName,
                   const Text& archiveFile);

}  // namespace sfx

// The last stage of a run: start the setup program elevated (or as the launch options say),
// wait for it, clean up.
#pragma once

#include "host/host.h"
#include "launcher/ending.h"
#include "launcher/session.h"

namespace sfx {

// extractFolder ends in '\'; runFileName is the record's text as it stands. The setup
// program is started with the verb "runas", or "open" where the launch options ask for no
// elevation; a Windows Installer package through msiexec.exe from the system folder, with
// /i and the package's full path, in the package's folder. It gets the parameters the launch
// options give; its exit code is read where the
// session gives exit codes. Unattended, the shell is asked to show no box of its own. A
// refused or failed start hands back the extraction folder for the user to finish in.
// archiveFile is empty where the run wrote none.
Outcome RunSetupStage(Session& session, const Text& extractFolder, const Text& runFileName,
                      const Text& archiveFile);

}  // namespace sfx

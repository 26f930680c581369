// The last stage of a run: the setup program started elevated and waited for, then the
// clean-up; when the shell refuses the start, the fall-back box and Explorer instead.
#include "launcher/run_stage.h"

#include "launcher/RunAndWait.h"
#include "launcher/user_interface.h"
#include "rtl/delete_tree.h"
#include "rtl/files.h"

namespace sfx {

void RunSetupStage(Host& host, const Text& extractFolder, const Text& runFileName,
                   const Text& archiveFile) {
  const Text path = extractFolder + runFileName;
  if (!RunAndWait(host, u"runas", path, nullptr, win::kSwShow, true)) {
    ShowMessageBox(host, u"Can't execute " + path + u", you can execute it yourself.", u"Error",
                   win::kMbIconError | win::kMbOk);
    ExploreFolder(host, extractFolder);
    return;
  }
  DeleteTree(host, extractFolder);
  // The unpack stage deleted it already; this catches a file that was in use back then.
  DeleteFile(host, archiveFile);
}

}  // namespace sfx

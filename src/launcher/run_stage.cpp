// The last stage of a run: the setup program started elevated and waited for, then the
// clean-up; when the shell refuses the start, the fall-back box and Explorer instead.
#include "launcher/run_stage.h"

#include "format/exit_codes.h"
#include "launcher/RunAndWait.h"
#include "rtl/command_line.h"
#include "rtl/delete_tree.h"
#include "rtl/files.h"

namespace sfx {

namespace {

// The run arguments, then what followed the launcher's own program name.
Text SetupParameters(Session& session) {
  Text parameters = session.options.runArguments;
  if (!session.options.PassArguments()) return parameters;
  const Text line = session.host.GetCommandLine();
  const char16_t* passed = ArgumentsStart(line);
  if (!parameters.empty() && *passed != 0) parameters += u' ';
  parameters += passed;
  return parameters;
}

}  // namespace

void RunSetupStage(Session& session, const Text& extractFolder, const Text& runFileName,
                   const Text& archiveFile) {
  Host& host = session.host;
  const Text path = extractFolder + runFileName;
  const Text parameters = SetupParameters(session);
  std::uint32_t setupCode = kExitSuccess;
  if (!RunAndWait(host, u"runas", path, parameters.empty() ? nullptr : parameters.c_str(),
                  win::kSwShow, true, session.exitCodes ? &setupCode : nullptr,
                  session.unattended ? win::kSeeMaskFlagNoUi : 0)) {
    const bool refused = host.GetLastError() == win::kErrorCancelled;
    Report(session, u"Can't execute " + path + u", you can execute it yourself.", u"Error",
           win::kMbIconError | win::kMbOk, refused ? kExitCancelled : kExitFailure);
    Explore(session, extractFolder);
    return;
  }
  DeleteTree(host, extractFolder);
  // The unpack stage deleted it already; this catches a file that was in use back then.
  DeleteFile(host, archiveFile);
  EndWith(session, setupCode);
}

}  // namespace sfx

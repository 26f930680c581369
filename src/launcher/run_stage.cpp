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

Outcome RunSetupStage(Session& session, const Text& extractFolder, const Text& runFileName,
                      const Text& archiveFile) {
  Host& host = session.host;
  // The record and the archive separate folders with '/'; the started program sees the
  // path Windows gives its own files.
  Text path = extractFolder + runFileName;
  for (char16_t& unit : path) {
    if (unit == u'/') unit = u'\\';
  }
  const Text parameters = SetupParameters(session);
  std::uint32_t setupCode = kExitSuccess;
  if (!RunAndWait(host, u"runas", path, parameters.empty() ? nullptr : parameters.c_str(),
                  win::kSwShow, true, session.GivesExitCodes() ? &setupCode : nullptr,
                  session.Unattended() ? win::kSeeMaskFlagNoUi : 0)) {
    const bool refused = host.GetLastError() == win::kErrorCancelled;
    return {refused ? OutcomeKind::kStartRefused : OutcomeKind::kStartFailed,
            u"Can't execute " + path + u", you can execute it yourself.", extractFolder};
  }
  DeleteTree(host, extractFolder);
  // The unpack stage deleted it already; this catches a file that was in use back then.
  DeleteFile(host, archiveFile);
  return {OutcomeKind::kSetupEnded, {}, {}, setupCode};
}

}  // namespace sfx

// The last stage of a run: the setup program started elevated (or as its own manifest asks)
// and waited for, then the clean-up; when the shell refuses the start, the fall-back box and
// Explorer instead. A Windows Installer package is started through msiexec.
#include "launcher/run_stage.h"

#include "format/exit_codes.h"
#include "launcher/RunAndWait.h"
#include "rtl/command_line.h"
#include "rtl/delete_tree.h"
#include "rtl/files.h"
#include "rtl/paths.h"
#include "rtl/system_paths.h"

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

// The program the shell starts and its parameters: the run file itself, or for a Windows
// Installer package msiexec.exe from the system folder with /i and the package's full path
// before them (the shell registers no "runas" for a package, and the exit code is msiexec's).
// msiexec is never looked for anywhere else: without the system folder, file is empty.
struct SetupStart {
  Text file;
  Text parameters;
};

SetupStart StartOf(Session& session, const Text& path) {
  SetupStart start{path, SetupParameters(session)};
  if (!session.options.MsiPackage()) return start;
  start.file = SystemDirectory(session.host);
  if (start.file.empty()) return start;
  start.file = IncludeTrailingDelimiter(start.file);
  start.file += u"msiexec.exe";
  Text install = u"/i \"";
  install += path;
  install += u'"';
  if (!start.parameters.empty()) {
    install += u' ';
    install += start.parameters;
  }
  start.parameters = install;
  return start;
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
  const SetupStart start = StartOf(session, path);
  const Text folder = FolderPart(path);  // the run file's, msiexec's too
  std::uint32_t setupCode = kExitSuccess;
  if (start.file.empty() ||
      !RunAndWait(host, session.options.NoElevate() ? u"open" : u"runas", start.file,
                  start.parameters.empty() ? nullptr : start.parameters.c_str(), win::kSwShow, true,
                  session.GivesExitCodes() ? &setupCode : nullptr,
                  session.Unattended() ? win::kSeeMaskFlagNoUi : 0, &folder)) {
    const bool refused = host.GetLastError() == win::kErrorCancelled;
    return {refused ? OutcomeKind::kStartRefused : OutcomeKind::kStartFailed,
            u"Can't execute " + path + u", you can execute it yourself.", extractFolder};
  }
  DeleteTree(host, extractFolder);
  // The unpack stage deleted it already; this catches a file that was in use back then.
  if (!archiveFile.empty()) DeleteFile(host, archiveFile);
  return {OutcomeKind::kSetupEnded, {}, {}, setupCode};
}

}  // namespace sfx

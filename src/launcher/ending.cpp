// The endings of a run, one row for each outcome, and the one function that carries them out.
#include "launcher/ending.h"

#include <string_view>

#include "format/exit_codes.h"
#include "launcher/user_interface.h"
#include "rtl/delete_tree.h"

namespace sfx {

namespace {

struct EndingRow {
  std::uint32_t code;  // with exit codes; kSetupEnded takes the setup program's
  MessageKind message;
  FolderFate folder;
  // Unattended: no Explorer window, which nobody would see or close. A folder left for the
  // user to start the setup program from is left for no one, and goes: a retry would add
  // another.
  FolderFate unattendedFolder;
};

using M = MessageKind;
using F = FolderFate;
constexpr EndingRow kEndings[] = {
    /* kSetupEnded */ {kExitSuccess, M::kNone, F::kKept, F::kKept},
    /* kArchiveKept */ {kExitSuccess, M::kNone, F::kExplored, F::kKept},
    /* kNothingToStart */ {kExitSuccess, M::kNone, F::kExplored, F::kKept},
    /* kTestPassed */ {kExitSuccess, M::kNone, F::kRemoved, F::kRemoved},
    /* kTestRunFileMissing */ {kExitTestFailed, M::kTestError, F::kRemoved, F::kRemoved},
    /* kTestRunFileAbsent */ {kExitTestFailed, M::kNone, F::kRemoved, F::kRemoved},
    /* kStartRefused */ {kExitCancelled, M::kError, F::kExplored, F::kRemoved},
    /* kStartFailed */ {kExitFailure, M::kError, F::kExplored, F::kRemoved},
    /* kCancelled */ {kExitCancelled, M::kNone, F::kKept, F::kKept},
    /* kAlreadyUnpacking */ {kExitSuccess, M::kNone, F::kKept, F::kKept},
    // Without the record the launcher cannot tell whether it carries options: always 0.
    /* kResourceMissing */ {kExitSuccess, M::kWarning, F::kKept, F::kKept},
    /* kDamaged */ {kExitDamaged, M::kWarning, F::kKept, F::kKept},
    /* kFailure */ {kExitFailure, M::kError, F::kKept, F::kKept},
    /* kDiskFull */ {kExitDiskFull, M::kError, F::kKept, F::kKept},
    /* kUncaught */ {kExitStartupFailure, M::kError, F::kKept, F::kKept},
};
static_assert(std::size(kEndings) == static_cast<std::size_t>(OutcomeKind::kCount));

constexpr const char16_t* kCaptions[] = {u"", u"Warning", u"Error", u"Test ERROR"};
constexpr std::uint32_t kBoxFlags[] = {0, win::kMbIconWarning | win::kMbOk,
                                       win::kMbIconError | win::kMbOk,
                                       win::kMbIconError | win::kMbOk};

// "caption: text" and a line end in UTF-8 on the standard error handle, three bytes at most
// for each UTF-16 unit; a piece that does not fit is left out. Without a standard error
// handle (kNullHandle) the write fails; a failed write is not examined: nothing is left to
// tell it to, and the exit code still says how the run ended.
void WriteMessage(Host& host, std::u16string_view caption, std::u16string_view text) {
  char bytes[3 * 4096];
  std::uint32_t used = 0;
  for (std::u16string_view piece :
       {caption, std::u16string_view(u": "), text, std::u16string_view(u"\r\n")})
    used += host.WideCharToUtf8(piece, bytes + used, sizeof bytes - used);
  std::uint32_t written = 0;
  host.WriteFile(host.GetStdHandle(win::kStdErrorHandle), bytes, used, written);
}

}  // namespace

Ending DecideEnding(OutcomeKind kind, DisplayMode display, ExitCodes codes,
                    std::uint32_t setupCode) {
  const EndingRow& row = kEndings[static_cast<std::size_t>(kind)];
  Ending ending{kExitSuccess, row.message, display == DisplayMode::kFull, row.folder};
  if (kind == OutcomeKind::kUncaught) {
    // The start-up code's handler ends with 1 whatever the options say: it runs before
    // they are read.
    ending.code = kExitStartupFailure;
  } else if (codes == ExitCodes::kOutcome) {
    ending.code = kind == OutcomeKind::kSetupEnded ? setupCode : row.code;
  }
  if (!ending.box) ending.folder = row.unattendedFolder;
  return ending;
}

std::uint32_t EndRun(Session& session, const Outcome& outcome) {
  Host& host = session.host;
  const Ending ending =
      DecideEnding(outcome.kind, session.display, session.codes, outcome.setupCode);
  const auto message = static_cast<std::size_t>(ending.message);
  if (ending.message != MessageKind::kNone) {
    if (ending.box) {
      ShowMessageBox(host, outcome.message, kCaptions[message], kBoxFlags[message]);
    } else {
      WriteMessage(host, kCaptions[message], outcome.message);
    }
  }
  // After the box: the user reads it while the folder is still there.
  if (ending.folder == FolderFate::kExplored) ExploreFolder(host, outcome.folder);
  if (ending.folder == FolderFate::kRemoved) DeleteTree(host, outcome.folder);
  return ending.code;
}

}  // namespace sfx

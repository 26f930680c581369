// LaunchSetup: the test switch, the two resources and the setup record, then the stages of
// the run in order under one catch-all.
#include "launcher/MainUnit.h"

#include <cstring>
#include <exception>

#include "format/exit_codes.h"
#include "format/failure.h"
#include "format/utf.h"
#include "launcher/TypeDefUnit.h"
#include "launcher/archive_stage.h"
#include "launcher/progress.h"
#include "launcher/run_stage.h"
#include "launcher/session.h"
#include "launcher/unpack_stage.h"
#include "launcher/user_interface.h"
#include "rtl/command_line.h"
#include "rtl/paths.h"
#include "rtl/random.h"
#include "rtl/resource_view.h"
#include "rtl/system_paths.h"

namespace sfx {

namespace {
constexpr char16_t kTestSwitch[] = u"/test";
constexpr char16_t kWarningCaption[] = u"Warning";
constexpr char16_t kErrorCaption[] = u"Error";

enum class RecordCheck { kAccepted, kWrongSize, kWrongVersion };

// Copies SFXRECORD into record; the view is gone before the caller shows any box.
RecordCheck ReadSetupRecord(Host& host, TSfxRecord& record) {
  const ResourceView view(host, kResRecord);
  if (view.Size() != static_cast<std::uint64_t>(kRecordSize)) return RecordCheck::kWrongSize;
  std::memcpy(&record, view.Data(), kRecordSize);
  if (record.Version != kRecordVersion) return RecordCheck::kWrongVersion;
  return RecordCheck::kAccepted;
}

void Warn(Host& host, const char16_t* text) {
  ShowMessageBox(host, text, kWarningCaption, win::kMbIconWarning | win::kMbOk);
}

// What is wrong with the record or the launch options, in the warning's words; null when
// both were accepted.
const char16_t* DamageWarning(RecordCheck check, OptionsDamage damage) {
  if (check == RecordCheck::kWrongSize) return u"SFX record has incorrect size.";
  if (check == RecordCheck::kWrongVersion) return u"SFX record has incorrect version.";
  return damage == OptionsDamage::kNone ? nullptr : u"SFX options are damaged.";
}

// The options are read once the record has been: a damaged record still ends as they ask,
// with the code of a damaged file. True when both were accepted.
bool AcceptRecordAndOptions(Session& session, const LowerCase& lowerCase, TSfxRecord& record) {
  const RecordCheck check = ReadSetupRecord(session.host, record);
  const char16_t* warning = DamageWarning(check, LoadLaunchOptions(session, lowerCase));
  if (warning == nullptr) return true;
  Report(session, warning, kWarningCaption, win::kMbIconWarning | win::kMbOk, kExitDamaged);
  return false;
}

// The stages in turn, from the archive file to the end of the run. A stage either ends the
// run here or hands its result on to the next.
void RunStages(Session& session, Random& random, const LowerCase& lowerCase, bool testMode,
               const TSfxRecord& record, Progress& progress) {
  Host& host = session.host;
  const Text archiveFile = WriteArchiveFile(host, random, record.ArchiveSize, progress);
  // Nothing to unpack: the archive file stays, shown in its folder.
  if (!WantsUnpacking(record)) {
    return progress.Finish(), Explore(session, FolderPart(archiveFile));
  }
  const Text runFileName = RecordText(record.RunFile);
  const UnpackedArchive unpacked =
      UnpackArchive(host, random, lowerCase, archiveFile, runFileName, progress);
  progress.Finish();  // the window is gone before any box or the setup program
  const bool haveRunFile = !runFileName.empty() && unpacked.RunFileFound;
  if (testMode) return FinishTestRun(session, unpacked.ExtractFolder, runFileName, haveRunFile);
  // Nothing to start: the user finishes by hand in the extraction folder.
  if (!haveRunFile) return Explore(session, unpacked.ExtractFolder);

  RunSetupStage(session, unpacked.ExtractFolder, runFileName, archiveFile);
}

// The progress window the launch options ask for; never in an unattended run.
ProgressSettings ProgressSettingsOf(const Session& session) {
  ProgressSettings settings;
  settings.window = session.options.Progress() && !session.unattended;
  settings.delayMs = session.options.progressDelayMs;
  settings.title = session.options.progressTitle;
  if (settings.window && settings.title.empty()) {
    settings.title = FileNamePart(ModuleFileName(session.host));
  }
  return settings;
}

// The guarded part: the record and the launch options, then the stages, with the progress
// window where the options ask for one.
void RunGuarded(Session& session, Random& random, const LowerCase& lowerCase, bool testMode) {
  TSfxRecord record;
  if (!AcceptRecordAndOptions(session, lowerCase, record)) return;
  const ProgressSettings settings = ProgressSettingsOf(session);
  Progress progress(session.host, settings);
  // The same Setup.exe is unpacking already: its window is the one to look at.
  if (!progress.LockUnpacking(lowerCase)) return;
  try {
    RunStages(session, random, lowerCase, testMode, record, progress);
  } catch (const Cancelled&) {
    // The user cancelled in the window: every stream is closed by now.
    progress.RemoveWork();
    progress.Finish();
    EndWith(session, kExitCancelled);
  }
}

std::uint32_t FailureCode(const Failure& failure) {
  return failure.Error() == win::kErrorDiskFull ? kExitDiskFull : kExitFailure;
}
}  // namespace

Text ExceptionText(const std::exception& e) { return Utf8ToUtf16(e.what()); }

bool IsTestMode(Host& host, const LowerCase& lowerCase) {
  return ParamCount(host) >= 1 && lowerCase.Lower(ParamStr(host, 1)) == kTestSwitch;
}

std::uint32_t LaunchSetup(Host& host, const LowerCase& lowerCase) {
  Random random;
  random.Seed(host);
  const bool testMode = IsTestMode(host, lowerCase);
  if (!ResourceExists(host, kResZipData)) return Warn(host, u"No ZIP data found."), kExitSuccess;
  if (!ResourceExists(host, kResRecord)) return Warn(host, u"No SFX record found."), kExitSuccess;
  Session session(host);
  const std::uint32_t errorFlags = win::kMbIconError | win::kMbOk;
  try {
    RunGuarded(session, random, lowerCase, testMode);
  } catch (const Failure& failure) {
    Report(session, failure.Message(), kErrorCaption, errorFlags, FailureCode(failure));
  } catch (const std::exception& e) {  // out of memory and the like
    Report(session, ExceptionText(e), kErrorCaption, errorFlags, kExitFailure);
  }
  return session.exitCode;
}

}  // namespace sfx

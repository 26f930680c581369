// LaunchSetup: the test switch, the two resources and the setup record, then the stages of
// the run in order under one catch-all.
#include "launcher/MainUnit.h"

#include <cstring>
#include <exception>

#include "format/failure.h"
#include "format/utf.h"
#include "launcher/TypeDefUnit.h"
#include "launcher/archive_stage.h"
#include "launcher/ending.h"
#include "launcher/progress.h"
#include "launcher/run_stage.h"
#include "launcher/session.h"
#include "launcher/unpack_stage.h"
#include "rtl/command_line.h"
#include "rtl/paths.h"
#include "rtl/random.h"
#include "rtl/resource_view.h"
#include "rtl/system_paths.h"

namespace sfx {

namespace {
constexpr char16_t kTestSwitch[] = u"/test";

enum class RecordCheck { kAccepted, kWrongSize, kWrongVersion };

// Copies SFXRECORD into record; the view is gone before the caller shows any box.
RecordCheck ReadSetupRecord(Host& host, TSfxRecord& record) {
  const ResourceView view(host, kResRecord);
  if (view.Size() != static_cast<std::uint64_t>(kRecordSize)) return RecordCheck::kWrongSize;
  std::memcpy(&record, view.Data(), kRecordSize);
  if (record.Version != kRecordVersion) return RecordCheck::kWrongVersion;
  return RecordCheck::kAccepted;
}

// What is wrong with the record or the launch options, in the warning's words; null when
// both were accepted.
const char16_t* DamageWarning(RecordCheck check, OptionsDamage damage) {
  if (check == RecordCheck::kWrongSize) return u"SFX record has incorrect size.";
  if (check == RecordCheck::kWrongVersion) return u"SFX record has incorrect version.";
  return damage == OptionsDamage::kNone ? nullptr : u"SFX options are damaged.";
}

// The stages in turn, from the archive file to the end of the run. Each either ends the run
// with its outcome or hands its result on to the next.
Outcome RunStages(Session& session, Random& random, const LowerCase& lowerCase, bool testMode,
                  const TSfxRecord& record, Progress& progress) {
  Host& host = session.host;
  // Straight from the payload: no archive file. The archive file of a record that unpacks
  // nothing is that setup's product, and is written all the same.
  const bool unpack = WantsUnpacking(record);
  const bool straight = unpack && session.options.NoArchiveFile();
  const Text archiveFile =
      straight ? Text() : WriteArchiveFile(host, random, record.ArchiveSize, progress);
  // Nothing to unpack: the archive file stays, shown in its folder.
  if (!unpack) {
    if (progress.Finish()) throw Cancelled{};
    return {OutcomeKind::kArchiveKept, {}, FolderPart(archiveFile)};
  }
  const Text runFileName = RecordText(record.RunFile);
  const UnpackedArchive unpacked =
      straight ? UnpackPayload(host, random, lowerCase, record.ArchiveSize, runFileName, progress)
               : UnpackArchive(host, random, lowerCase, archiveFile, runFileName, progress);
  // The window is gone before any box or the setup program.
  if (progress.Finish()) throw Cancelled{};
  const bool haveRunFile = !runFileName.empty() && unpacked.RunFileFound;
  if (testMode) return TestRunOutcome(host, unpacked.ExtractFolder, runFileName, haveRunFile);
  // Nothing to start: the user finishes by hand in the extraction folder.
  if (!haveRunFile) return {OutcomeKind::kNothingToStart, {}, unpacked.ExtractFolder};

  return RunSetupStage(session, unpacked.ExtractFolder, runFileName, archiveFile);
}

// The progress window the launch options ask for; never in an unattended run.
ProgressSettings ProgressSettingsOf(const Session& session) {
  ProgressSettings settings;
  settings.window = session.options.Progress() && !session.Unattended();
  settings.delayMs = session.options.progressDelayMs;
  settings.title = session.options.progressTitle;
  if (settings.window && settings.title.empty()) {
    settings.title = FileNamePart(ModuleFileName(session.host));
  }
  return settings;
}

// The guarded part: the record and the launch options (read once the record has been: a
// damaged record still ends as they ask), then the stages, with the progress window where
// the options ask for one.
Outcome RunGuarded(Session& session, Random& random, const LowerCase& lowerCase, bool testMode) {
  TSfxRecord record;
  const RecordCheck check = ReadSetupRecord(session.host, record);
  const char16_t* damage = DamageWarning(check, LoadLaunchOptions(session, lowerCase));
  if (damage != nullptr) return {OutcomeKind::kDamaged, damage};
  const ProgressSettings settings = ProgressSettingsOf(session);
  Progress progress(session.host, settings);
  // The same Setup.exe is unpacking already: its window is the one to look at.
  if (!progress.LockUnpacking()) return {OutcomeKind::kAlreadyUnpacking};
  try {
    return RunStages(session, random, lowerCase, testMode, record, progress);
  } catch (const Cancelled&) {
    // The user cancelled in the window: every stream is closed by now, and the work goes
    // with progress, before the ending.
    return {OutcomeKind::kCancelled};
  }
}

}  // namespace

Text ExceptionText(const std::exception& e) { return Utf8ToUtf16(e.what()); }

bool IsTestMode(Host& host, const LowerCase& lowerCase) {
  return ParamCount(host) >= 1 && lowerCase.Lower(ParamStr(host, 1)) == kTestSwitch;
}

std::uint32_t LaunchSetup(Session& session, const LowerCase& lowerCase) {
  Host& host = session.host;
  Random random;
  random.Seed(host);
  const bool testMode = IsTestMode(host, lowerCase);
  const char16_t* missing = !ResourceExists(host, kResZipData)  ? u"No ZIP data found."
                            : !ResourceExists(host, kResRecord) ? u"No SFX record found."
                                                                : nullptr;
  if (missing != nullptr) return EndRun(session, {OutcomeKind::kResourceMissing, missing});
  Outcome failed{OutcomeKind::kFailure};
  // A failure while the ending removes a test run's folder is the catch-all's too.
  try {
    return EndRun(session, RunGuarded(session, random, lowerCase, testMode));
  } catch (const Failure& failure) {
    if (failure.Error() == win::kErrorDiskFull) failed.kind = OutcomeKind::kDiskFull;
    failed.message = failure.Message();
  } catch (const std::exception& e) {  // out of memory and the like
    failed.message = ExceptionText(e);
  }
  return EndRun(session, failed);
}

}  // namespace sfx

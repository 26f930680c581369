// LaunchSetup: the test switch, the two resources and the setup record, then the stages of
// the run in order under one catch-all.
#include "launcher/MainUnit.h"

#include <cstring>
#include <exception>

#include "format/failure.h"
#include "format/utf.h"
#include "launcher/TypeDefUnit.h"
#include "launcher/archive_stage.h"
#include "launcher/run_stage.h"
#include "launcher/unpack_stage.h"
#include "launcher/user_interface.h"
#include "rtl/command_line.h"
#include "rtl/paths.h"
#include "rtl/random.h"
#include "rtl/resource_view.h"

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

// The guarded part: from the record to the end of the run, each stage in turn. A stage
// either ends the run here or hands its result on to the next.
void RunGuarded(Host& host, Random& random, const LowerCase& lowerCase, bool testMode) {
  TSfxRecord record;
  switch (ReadSetupRecord(host, record)) {
    case RecordCheck::kWrongSize: return Warn(host, u"SFX record has incorrect size.");
    case RecordCheck::kWrongVersion: return Warn(host, u"SFX record has incorrect version.");
    case RecordCheck::kAccepted: break;
  }

  const Text archiveFile = WriteArchiveFile(host, random, record.ArchiveSize);
  // Nothing to unpack: the archive file stays, shown in its folder.
  if (!WantsUnpacking(record)) return ExploreFolder(host, FolderPart(archiveFile));

  const Text runFileName = RecordText(record.RunFile);
  const UnpackedArchive unpacked = UnpackArchive(host, random, lowerCase, archiveFile, runFileName);
  const bool haveRunFile = !runFileName.empty() && unpacked.RunFileFound;
  if (testMode) return FinishTestRun(host, unpacked.ExtractFolder, runFileName, haveRunFile);
  // Nothing to start: the user finishes by hand in the extraction folder.
  if (!haveRunFile) return ExploreFolder(host, unpacked.ExtractFolder);

  RunSetupStage(host, unpacked.ExtractFolder, runFileName, archiveFile);
}
}  // namespace

Text ExceptionText(const std::exception& e) { return Utf8ToUtf16(e.what()); }

bool IsTestMode(Host& host, const LowerCase& lowerCase) {
  return ParamCount(host) >= 1 && lowerCase.Lower(ParamStr(host, 1)) == kTestSwitch;
}

void LaunchSetup(Host& host, const LowerCase& lowerCase) {
  Random random;
  random.Seed(host);
  const bool testMode = IsTestMode(host, lowerCase);
  if (!ResourceExists(host, kResZipData)) return Warn(host, u"No ZIP data found.");
  if (!ResourceExists(host, kResRecord)) return Warn(host, u"No SFX record found.");
  try {
    RunGuarded(host, random, lowerCase, testMode);
  } catch (const Failure& failure) {
    ShowMessageBox(host, failure.Message(), kErrorCaption, win::kMbIconError | win::kMbOk);
  } catch (const std::exception& e) {  // out of memory and the like
    ShowMessageBox(host, ExceptionText(e), kErrorCaption, win::kMbIconError | win::kMbOk);
  }
}

}  // namespace sfx

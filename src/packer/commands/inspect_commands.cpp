// sfxpack info and verify: a packed executable read back the way the launcher reads it,
// without Windows. info shows the record and the listing; verify runs every check the
// launcher's run depends on and names each problem it finds.
#include "format/utf.h"
#include "packer/base/error.h"
#include "packer/commands/commands.h"
#include "packer/commands/inspect_json.h"
#include "packer/commands/inspect_text.h"
#include "packer/commands/inspection.h"
#include "packer/zip/run_file.h"

namespace sfx::pack {

namespace {

// The one line of whatever stopped the reading: ours, the library's, or memory.
std::string CurrentProblem() {
  // Rethrows the exception being handled in order to sort it by type, so it may be called only
  // inside a catch block; elsewhere the bare throw ends the program. bad_alloc has to come before
  // std::exception, its base. An exception outside these types passes through to the caller.
  try {
    throw;
  } catch (const Failure& failure) {
    return MessageOf(failure);
  } catch (const std::bad_alloc&) {
    return "it needs more memory than there is";
  } catch (const std::exception& e) {
    return e.what();
  }
}

bool RunVerifyOf(const fs::path& exePath, bool json, const Console& console) {
  InputFile exe(exePath);
  const Inspection in = InspectForVerify(exe);
  if (!json) return PrintVerifyText(in, exePath, console);
  PrintJson(VerifyJson(in, exePath), console);
  return in.problems.empty();
}

}  // namespace

void RunInfo(const fs::path& exePath, bool json, const Console& console) {
  try {
    InputFile exe(exePath);
    const Inspection in = InspectForInfo(exe, console.warn);
    if (json)
      PrintJson(InspectionJson(in), console);
    else
      PrintText(in, console);
  } catch (const InspectionStopped& stopped) {
    if (json) PrintJson(UnreadableJson(exePath, stopped.problem), console);
    Fail(stopped.problem.text);
  } catch (...) {
    if (json) PrintJson(UnreadableJson(exePath, {"unreadable", CurrentProblem()}), console);
    throw;
  }
}

bool RunVerify(const fs::path& exePath, bool json, const Console& console) {
  if (!json) return RunVerifyOf(exePath, json, console);
  try {
    return RunVerifyOf(exePath, json, console);
  } catch (...) {
    PrintJson(UnreadableJson(exePath, {"unreadable", CurrentProblem()}), console);
    return false;
  }
}

}  // namespace sfx::pack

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
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
  const Warn warn = [&](const std::string& text) { warnings.push_back(text); };
  const Inspection in = Inspect(exe, &problems, warn);
  if (in.record && in.listing && in.record->unpack != 0 && !in.record->runFile.empty()) {
    try {
      ResolveRunFile(in.listing->places, Utf16ToUtf8(in.record->runFile));
    } catch (const Failure& failure) {
      problems.push_back(MessageOf(failure));
    }
  }
  for (const std::string& p : in.packed.identity.signature.problems) problems.push_back(p);
  IdentityProblems(in.packed.identity, problems, warnings);
  if (json) {
    Json j = Json::object();
    j["file"] = ShowPath(exePath);
    j["ok"] = problems.empty();
    j["problems"] = problems;
    j["warnings"] = warnings;
    j.update(InspectionJson(in));
    PrintJson(j, console);
    return problems.empty();
  }
  for (const std::string& w : warnings) console.out(ShowPath(exePath) + ": warning: " + w);
  for (const std::string& p : problems) console.out(ShowPath(exePath) + ": " + p);
  if (in.packed.payloadSection && !IsPageCongruent(in.packed.sections[*in.packed.payloadSection]))
    console.warn(ShowPath(exePath) + ": warning: the payload's section " +
                 in.packed.sections[*in.packed.payloadSection].name +
                 " starts at a file offset that is not congruent to its address modulo 4096; it "
                 "runs, but Wine reads the whole section into memory when the image loads "
                 "(pack it again with this sfxpack)");
  if (!problems.empty()) return false;
  console.out(ShowPath(exePath) + ": OK (" + std::to_string(in.listing->entries.size()) +
              " entries, archive " + std::to_string(in.inflated->inflated) + " bytes, run file \"" +
              Utf16ToUtf8(in.record->runFile) + "\")");
  return true;
}

}  // namespace

void RunInfo(const fs::path& exePath, bool json, const Console& console) {
  try {
    InputFile exe(exePath);
    const Inspection in = Inspect(exe, nullptr, console.warn);
    if (json)
      PrintJson(InspectionJson(in), console);
    else
      PrintText(in, console);
  } catch (...) {
    if (json) PrintJson(UnreadableJson(exePath, CurrentProblem()), console);
    throw;
  }
}

bool RunVerify(const fs::path& exePath, bool json, const Console& console) {
  if (!json) return RunVerifyOf(exePath, json, console);
  try {
    return RunVerifyOf(exePath, json, console);
  } catch (...) {
    PrintJson(UnreadableJson(exePath, CurrentProblem()), console);
    return false;
  }
}

}  // namespace sfx::pack

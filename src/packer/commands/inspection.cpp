// The reading of a packed executable behind info and verify: every check the launcher's run
// depends on, each failure a problem.
#include "packer/commands/inspection.h"

#include <cstdio>
#include <functional>

#include "format/sfx_record.h"
#include "format/zip_format.h"
#include "packer/base/error.h"
#include "packer/setup/stub_check.h"
#include "packer/zip/zip_writer.h"

namespace sfx::pack {

namespace {

std::string DamageText(OptionsDamage damage) {
  switch (damage) {
    case OptionsDamage::kNone: return "";
    case OptionsDamage::kShort: return "is shorter than it says";
    case OptionsDamage::kLong: return "is longer than it says";
    case OptionsDamage::kVersion: return "has an unknown version";
    case OptionsDamage::kUnknownFlags: return "has option bits this launcher does not know";
    case OptionsDamage::kField: return "has a field of an unknown kind, given twice or cut short";
    case OptionsDamage::kText: return "has a text without its terminator, or an empty switch";
  }
  return "";
}

// The launch options as the launcher reads them; damage is a problem, as the launcher ends
// the run on it.
void InspectOptions(Inspection& in, const std::function<void(const std::string&)>& problem) {
  if (!in.packed.options) return;
  LaunchOptions options;
  in.optionsDamage = in.packed.optionsBytes.size() == in.packed.options->data.size
                         ? ParseLaunchOptions(in.packed.optionsBytes, options)
                         : OptionsDamage::kLong;
  if (in.optionsDamage == OptionsDamage::kNone) {
    in.options = options;
    return;
  }
  problem("SFXOPTIONS (" + std::to_string(in.packed.options->data.size) + " bytes) " +
          DamageText(in.optionsDamage) + " (the launcher ends the run on it)");
}

}  // namespace

Inspection Inspect(InputFile& exe, std::vector<std::string>* problems, const Warn& warn) {
  Inspection in;
  auto problem = [&](const std::string& text) {
    if (!problems) Fail(text);
    problems->push_back(text);
  };
  try {
    in.stubFormat = CheckLauncherStub(exe, "executable");
  } catch (const Failure& failure) {
    problem(MessageOf(failure));
  }
  in.packed = ReadPackedExe(exe);
  // info shows these beside the resources; only verify fails on them.
  if (problems) {
    problems->insert(problems->end(), in.packed.sectionProblems.begin(),
                     in.packed.sectionProblems.end());
    problems->insert(problems->end(), in.packed.unreachable.begin(), in.packed.unreachable.end());
  }
  if (!in.packed.zipData)
    problem("SFXZIPDATA is missing (the launcher says \"No ZIP data found.\")");
  if (!in.packed.record)
    problem("SFXRECORD is missing (the launcher says \"No SFX record found.\")");
  if (in.packed.record && in.packed.recordBytes.empty())
    problem("SFXRECORD has " + std::to_string(in.packed.record->data.size) + " bytes, not " +
            std::to_string(kRecordSize));
  if (!in.packed.recordBytes.empty()) {
    in.record = DecodeRecord(in.packed.recordBytes);
    if (in.record->version != kRecordVersion)
      problem("SFXRECORD has version " + std::to_string(in.record->version) + ", not " +
              std::to_string(kRecordVersion));
  }
  InspectOptions(in, problem);
  if (!in.packed.zipData) return in;
  const std::uint64_t keep = in.record && in.record->archiveSize > 0
                                 ? static_cast<std::uint64_t>(in.record->archiveSize)
                                 : kMaxArchiveSize + 1;
  try {
    PayloadScan scan = ScanPayload(exe, in.packed.zipData->data, keep);
    in.inflated = scan.result;
    if (in.record && in.record->archiveSize > 0 &&
        in.inflated->inflated != static_cast<std::uint64_t>(in.record->archiveSize))
      problem("SFXZIPDATA inflates to " + std::to_string(in.inflated->inflated) +
              " bytes, but ArchiveSize is " + std::to_string(in.record->archiveSize));
    if (in.inflated->trailingBytes != 0)
      problem("SFXZIPDATA holds " + std::to_string(in.inflated->trailingBytes) +
              " bytes after the end of its zlib stream");
    PayloadSource source(exe, in.packed.zipData->data, std::move(scan));
    const CheckOptions options{nullptr, warn, ShowPath(exe.Path().stem())};
    in.listing = CheckArchive(source, "in SFXZIPDATA", options);
  } catch (const Failure& failure) {
    problem(MessageOf(failure));
  }
  return in;
}

std::string TimeText(DosTime time) {
  const CivilTime c = CivilFromDos(time);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                c.hour, c.minute, c.second);
  return buffer;
}

// What Windows would not show of the identity fails; what it ignores is named.
void IdentityProblems(const IdentityReport& id, std::vector<std::string>& problems,
                      std::vector<std::string>& warnings) {
  if (id.versionMalformed)
    problems.push_back("the version resource " + id.versionResource +
                       " is malformed: " + id.versionProblem + "; Windows shows no version");
  if (id.icon && !id.icon->problem.empty())
    problems.push_back("the icon group " + id.icon->group + " " + id.icon->problem +
                       "; Windows shows no icon");
  if (id.icon)
    for (const IconReport::Image& i : id.icon->images)
      if (!i.problem.empty())
        problems.push_back("the icon group " + id.icon->group + "'s image " + i.problem +
                           "; Windows shows no icon at " + std::to_string(i.entry.width) + "x" +
                           std::to_string(i.entry.height));
  const std::string shown =
      id.versionResource.empty() ? "none: it reads RT_VERSION #1 only" : id.versionResource;
  for (const std::string& unread : id.unreadVersions)
    warnings.push_back("the version resource " + unread +
                       " is not the one Windows shows (it shows " + shown + ")");
}

}  // namespace sfx::pack

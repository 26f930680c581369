// sfxpack info and verify: a packed executable read back the way the launcher reads it,
// without Windows. info shows the record and the listing; verify runs every check the
// launcher's run depends on and names each problem it finds.
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "format/launch_options.h"
#include "format/sfx_record.h"
#include "format/utf.h"
#include "format/zip_format.h"
#include "packer/base/error.h"
#include "packer/commands/cli.h"
#include "packer/commands/commands.h"
#include "packer/setup/packed_exe.h"
#include "packer/setup/stub_check.h"
#include "packer/zip/archive_check.h"
#include "packer/zip/run_file.h"

namespace sfx::pack {

namespace {

using Json = nlohmann::ordered_json;

// What Inspect could read, filled in stage by stage. For info a problem throws, so a returned
// Inspection is complete apart from the options; for verify the optionals may be empty and have to
// be tested before use.
struct Inspection {
  std::optional<std::uint32_t> stubFormat;
  PackedExe packed;
  std::optional<DecodedRecord> record;
  std::optional<LaunchOptions> options;  // read whole; absent or damaged: none
  OptionsDamage optionsDamage = OptionsDamage::kNone;
  // Set before the archive is checked, so it can be present while listing is empty.
  std::optional<InflateResult> inflated;
  std::optional<ArchiveListing> listing;
};

// Each text continues a sentence that starts with "SFXOPTIONS (N bytes)". The return after the
// switch covers a value outside the enum.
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
  // The resource is optional: without it there is no problem to report, and options stays empty.
  if (!in.packed.options) return;
  LaunchOptions options;
  // If the bytes held do not match the resource's size, they are not parsed at all, and the
  // resource counts as too long.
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

// The archive as the launcher would write it: the first ArchiveSize bytes of the stream, or
// all of it when ArchiveSize is 0 or less.
Inspection Inspect(InputFile& exe, std::vector<std::string>* problems, const Warn& warn) {
  // A null problems means stop at the first problem by throwing, as info does. With a list, as
  // verify passes, problems are collected and the reading goes on as far as it can.
  Inspection in;
  auto problem = [&](const std::string& text) {
    if (!problems) Fail(text);
    problems->push_back(text);
  };
  // The failure is turned into a problem so that verify can still report on the resources of an
  // executable whose stub check fails.
  try {
    in.stubFormat = CheckLauncherStub(exe, "executable");
  } catch (const Failure& failure) {
    problem(MessageOf(failure));
  }
  // This stands outside any try: if the executable cannot be read here, nothing below has data to
  // work on, so the failure goes to the caller even for verify.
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
  // A record that is present but has no bytes held is one of the wrong size; it is reported and
  // not decoded.
  if (in.packed.record && in.packed.recordBytes.empty())
    problem("SFXRECORD has " + std::to_string(in.packed.record->data.size) + " bytes, not " +
            std::to_string(kRecordSize));
  if (!in.packed.recordBytes.empty()) {
    // The record is kept even when its version is wrong, so verify can go on to compare its
    // ArchiveSize and run file.
    in.record = DecodeRecord(in.packed.recordBytes);
    if (in.record->version != kRecordVersion)
      problem("SFXRECORD has version " + std::to_string(in.record->version) + ", not " +
              std::to_string(kRecordVersion));
  }
  InspectOptions(in, problem);
  if (!in.packed.zipData) return in;
  // A positive ArchiveSize limits how much of the stream is kept. Otherwise the limit is one byte
  // above kMaxArchiveSize, so an archive of exactly the largest size is not cut.
  const std::uint64_t keep = in.record && in.record->archiveSize > 0
                                 ? static_cast<std::uint64_t>(in.record->archiveSize)
                                 : kMaxArchiveSize + 1;
  try {
    PayloadScan scan = ScanPayload(exe, in.packed.zipData->data, keep);
    // Copied out here because scan is moved into the payload source below.
    in.inflated = scan.result;
    // A size of 0 or less states no length, so there is nothing to compare. With ArchiveSize 1000,
    // a stream that inflates to 900 bytes is a problem.
    if (in.record && in.record->archiveSize > 0 &&
        in.inflated->inflated != static_cast<std::uint64_t>(in.record->archiveSize))
      problem("SFXZIPDATA inflates to " + std::to_string(in.inflated->inflated) +
              " bytes, but ArchiveSize is " + std::to_string(in.record->archiveSize));
    if (in.inflated->trailingBytes != 0)
      problem("SFXZIPDATA holds " + std::to_string(in.inflated->trailingBytes) +
              " bytes after the end of its zlib stream");
    PayloadSource source(exe, in.packed.zipData->data, std::move(scan));
    const CheckOptions options{nullptr, warn, ShowPath(exe.Path().stem())};
    // Warnings go to the caller's warn: straight to the console for info, into a list for verify.
    // A failure leaves listing empty, but the inflated size stays for the report.
    in.listing = CheckArchive(source, "in SFXZIPDATA", options);
  } catch (const Failure& failure) {
    problem(MessageOf(failure));
  }
  return in;
}

// DOS years run from 1980 to 2107, so the text is 19 characters, as in "2024-03-05 14:07:08", and
// fits the buffer.
std::string TimeText(DosTime time) {
  const CivilTime c = CivilFromDos(time);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                c.hour, c.minute, c.second);
  return buffer;
}

// The letters have fixed places, so a read-only file with the archive bit gives "R---A". The bits
// are read as DOS attributes only when the entry's host is MS-DOS; host 3 gives just "host3".
std::string AttributeText(const ListedEntry& e) {
  if (e.hostSystem != zip::kHostMsDos) return "host" + std::to_string(e.hostSystem);
  std::string text;
  text += (e.dosAttributes & zip::kDosReadOnly) ? 'R' : '-';
  text += (e.dosAttributes & zip::kDosHidden) ? 'H' : '-';
  text += (e.dosAttributes & zip::kDosSystem) ? 'S' : '-';
  text += (e.dosAttributes & zip::kDosDirectory) ? 'D' : '-';
  text += (e.dosAttributes & zip::kDosArchive) ? 'A' : '-';
  return text;
}

// Pads to eight digits but does not cut longer values: 0x1000 prints as 0x00001000. The widest
// 64-bit value takes 18 characters, which fits the buffer.
std::string Hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%08llx", static_cast<unsigned long long>(value));
  return buffer;
}

// The section table, the payload's section marked with whether it can be mapped from the
// file (page-congruent) or is read into memory when the image loads.
void PrintSections(const PackedExe& packed, const Console& console) {
  console.out("Sections (file alignment " + std::to_string(packed.fileAlignment) +
              ", section alignment " + std::to_string(packed.sectionAlignment) + ")");
  console.out("  name     address    size       offset     raw size");
  for (std::size_t i = 0; i < packed.sections.size(); ++i) {
    const PeSection& s = packed.sections[i];
    // A PE section name has at most 8 bytes and each 32-bit number prints as 10 characters, so the
    // row fits. The payload mark is added to the string afterwards and does not count against the
    // buffer.
    char line[96];
    std::snprintf(line, sizeof line, "  %-8s %s %s %s %s", s.name.c_str(),
                  Hex(s.virtualAddress).c_str(), Hex(s.virtualSize).c_str(),
                  Hex(s.rawOffset).c_str(), Hex(s.rawSize).c_str());
    std::string text = line;
    // payloadSection is optional; when it is empty it equals no index, and no row is marked.
    if (packed.payloadSection == i)
      text += IsPageCongruent(s) ? "  payload, page-congruent" : "  payload, NOT page-congruent";
    console.out(text);
  }
}

// Four digits at least, the usual way to write a language: 1033 gives 0x0409.
std::string HexWord(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04x", value);
  return buffer;
}

std::string ChecksumText(const SignatureReport& s) {
  if (s.headerChecksum == s.computedChecksum)
    return "PE checksum right (" + Hex(s.headerChecksum) + ")";
  return "PE checksum WRONG (header " + Hex(s.headerChecksum) + ", file " +
         Hex(s.computedChecksum) + ")";
}

// The icon, the version information and the signature state, as a user checks a release.
void PrintIdentity(const IdentityReport& id, const Console& console) {
  if (!id.icon) {
    console.out("Icon: none");
  } else {
    // Each image adds its text and a comma, and the last comma is removed after the loop, giving
    // "Icon: group 1: 16x16 32-bit, 256x256 PNG". The removal is guarded because without images it
    // would take the colon.
    std::string line = "Icon: group " + id.icon->group + ":";
    for (const IconReport::Image& i : id.icon->images)
      line += " " + std::to_string(i.entry.width) + "x" + std::to_string(i.entry.height) +
              (i.png ? " PNG" : " " + std::to_string(i.entry.bitCount) + "-bit") +
              (i.problem.empty() ? "" : " NOT SHOWN (" + i.problem + ")") + ",";
    if (!id.icon->images.empty()) line.pop_back();
    if (!id.icon->problem.empty()) line += " " + id.icon->problem + "; Windows shows none";
    console.out(line);
    for (const std::string& other : id.icon->unshown)
      console.out("Icon group not shown by Explorer: " + other);
  }
  if (id.versionMalformed)
    console.out("Version information: malformed (" + id.versionResource + ": " + id.versionProblem +
                "); Windows shows none");
  // A malformed version has had its own line above, so "none" is kept for executables where
  // neither was found.
  if (!id.version && !id.versionMalformed) console.out("Version information: none");
  for (const std::string& unread : id.unreadVersions)
    console.out("Version information not read by Windows: " + unread);
  if (id.version) {
    const DecodedVersion& v = *id.version;
    console.out("Version information (language " + HexWord(v.language.value_or(0)) +
                ", code page " + std::to_string(v.codePage.value_or(0)) + ", from " +
                id.versionResource + ")");
    console.out("  FileVersion (fixed):    " + VersionText(v.fileVersion));
    console.out("  ProductVersion (fixed): " + VersionText(v.productVersion));
    for (const auto& [key, value] : v.strings) {
      std::string label = "  " + key + ":";
      // Pads the label to 26 columns, where the values of the two fixed lines above start. "
      // ProductName:" has 14 characters and gets 12 spaces; a label of 30 characters gets one, so
      // label and value do not run together.
      label.resize(std::max<std::size_t>(label.size() + 1, 26), ' ');
      console.out(label + value);
    }
  }
  const SignatureReport& s = id.signature;
  // The checksum is shown in both cases because it can be compared without a certificate table;
  // the offset and size mean something only with one.
  if (!s.certificateTable)
    console.out("Signature: none (no certificate table); " + ChecksumText(s));
  else
    console.out("Signature: certificate table at " + Hex(s.offset) + ", " + std::to_string(s.size) +
                " bytes" + (s.problems.empty() ? "" : ", MALFORMED") + "; " + ChecksumText(s));
  for (const std::string& p : s.problems) console.out("  " + p);
}

// Where each field of the identity came from, as build recorded it.
void PrintIdentitySources(const PackedExe& packed, const Console& console) {
  // A malformed record of sources is told apart from a missing one, and neither stops info.
  if (packed.identitySourcesMalformed) return console.out("Identity from: malformed record");
  if (!packed.identitySources) return console.out("Identity from: not recorded");
  console.out("Identity from:");
  for (const IdentitySource& s : *packed.identitySources) {
    std::string label = "  " + s.field + ":";
    label.resize(std::max<std::size_t>(label.size() + 1, 26), ' ');
    console.out(label + s.source);
  }
}

void PrintOptions(const Inspection& in, const Console& console) {
  // info gets here only after Inspect has thrown on damaged options, so empty options mean that
  // the resource is absent.
  if (!in.options) {
    console.out("SFXOPTIONS: none (no arguments passed, exit code 0, every message a box)");
    return;
  }
  const LaunchOptions& o = *in.options;
  console.out("SFXOPTIONS (" + std::to_string(in.packed.options->data.size) + " bytes, version " +
              std::to_string(kOptionsVersion) + ")");
  console.out("  RunArguments:         " + Utf16ToUtf8(o.runArguments));
  console.out(std::string("  PassArguments:        ") + (o.PassArguments() ? "yes" : "no"));
  console.out(std::string("  ExitCode:             ") + (o.ExitCode() ? "yes" : "no"));
  std::string switches;
  // Each switch brings its own leading space, as does " (none)", so the label below has one space
  // fewer than the others and the values still line up.
  for (const Text& token : QuietSwitchList(o)) switches += " " + Utf16ToUtf8(token);
  console.out("  QuietSwitches:       " + (switches.empty() ? " (none)" : switches));
  // Delay and title have no effect without the progress window, so they are shown only when it is
  // on.
  if (!o.Progress()) return console.out("  Progress:             no");
  console.out("  Progress:             yes, after " + std::to_string(o.progressDelayMs) + " ms");
  console.out("  ProgressTitle:        " + (o.progressTitle.empty()
                                                ? std::string("(the executable's name)")
                                                : Utf16ToUtf8(o.progressTitle)));
}

// Reads record, stubFormat, zipData, inflated and listing without testing them. That holds only
// for an Inspection made with a null problems, where any gap has already thrown; one collected for
// verify must not be passed here.
void PrintText(const Inspection& in, const Console& console) {
  const DecodedRecord& r = *in.record;
  console.out("sfxpack " + Version());
  console.out("SFXSTUB: launcher format " + std::to_string(*in.stubFormat));
  console.out("SFXRECORD (" + std::to_string(in.packed.record->data.size) + " bytes)");
  console.out("  Version:              " + std::to_string(r.version));
  console.out("  ArchiveSize:          " + std::to_string(r.archiveSize));
  console.out("  ArchiveName:          " + Utf16ToUtf8(r.archiveName));
  console.out("  Unpack:               " + std::to_string(r.unpack));
  console.out("  UnpackWithoutRunFile: " + std::to_string(r.unpackWithoutRunFile));
  console.out("  RunFile:              " + Utf16ToUtf8(r.runFile));
  PrintOptions(in, console);
  console.out("SFXZIPDATA (" + std::to_string(in.packed.zipData->data.size) +
              " bytes, inflates to " + std::to_string(in.inflated->inflated) + ")");
  PrintSections(in.packed, console);
  PrintIdentity(in.packed.identity, console);
  PrintIdentitySources(in.packed, console);
  for (const std::string& text : in.packed.unreachable)
    console.out("Not found by Windows: " + text);
  console.out("Archive: " + std::to_string(in.listing->entries.size()) + " entries");
  for (const ListedEntry& e : in.listing->entries) {
    // Only the columns of bounded width go through the buffer. The path is appended as a string,
    // so a long name is not cut.
    char line[96];
    std::snprintf(line, sizeof line, "  %10u %10u %-8s %s %s ", e.size, e.compressedSize,
                  e.method == zip::kMethodDeflated ? "deflated" : "stored",
                  TimeText(e.time).c_str(), AttributeText(e).c_str());
    // By where it lands; the stored name beside it where that differs.
    console.out(line + e.path + (e.path == e.name ? "" : "  (stored as \"" + e.name + "\")"));
  }
}

// What could be read of the executable; a part that could not be read is null.
Json InspectionJson(const Inspection& in) {
  // The object keeps the order of insertion. Parts that may be missing are set to null first and
  // filled in afterwards, so a script finds the same top-level keys whatever could be read.
  Json j = Json::object();
  j["sfxpack"] = Version();  // the reader, so that a script can tell what it talks to
  j["stubFormat"] = nullptr;
  if (in.stubFormat) j["stubFormat"] = *in.stubFormat;
  j["record"] = nullptr;
  if (in.record) {
    const DecodedRecord& r = *in.record;
    // The library makes an object from a list whose items are all pairs starting with a string; an
    // item of another shape would turn the whole into an array.
    j["record"] = {{"size", in.packed.record->data.size},
                   {"version", r.version},
                   {"archiveSize", r.archiveSize},
                   {"archiveName", Utf16ToUtf8(r.archiveName)},
                   {"unpack", int(r.unpack)},
                   {"unpackWithoutRunFile", int(r.unpackWithoutRunFile)},
                   {"runFile", Utf16ToUtf8(r.runFile)}};
  }
  j["options"] = nullptr;
  if (in.options) {
    Json switches = Json::array();
    for (const Text& token : QuietSwitchList(*in.options)) switches.push_back(Utf16ToUtf8(token));
    j["options"] = {{"size", in.packed.options->data.size},
                    {"version", kOptionsVersion},
                    {"runArguments", Utf16ToUtf8(in.options->runArguments)},
                    {"passArguments", in.options->PassArguments()},
                    {"exitCode", in.options->ExitCode()},
                    {"quietSwitches", switches},
                    {"progress", nullptr}};
    if (in.options->Progress()) {
      // No title: the window takes the executable's name.
      j["options"]["progress"] = {{"delayMs", in.options->progressDelayMs}, {"title", nullptr}};
      if (!in.options->progressTitle.empty())
        j["options"]["progress"]["title"] = Utf16ToUtf8(in.options->progressTitle);
    }
  } else if (in.packed.options) {
    // A text instead of an object marks a resource that is there but unreadable, while null means
    // that there is none.
    j["options"] = "damaged";
  }
  j["zipData"] = nullptr;
  if (in.packed.zipData) {
    j["zipData"] = {{"offset", in.packed.zipData->data.offset},
                    {"size", in.packed.zipData->data.size},
                    {"inflatedSize", nullptr}};
    // The offset and size come from the resource itself, so they are given even when the stream
    // could not be inflated and this stays null.
    if (in.inflated) j["zipData"]["inflatedSize"] = in.inflated->inflated;
  }
  j["fileAlignment"] = in.packed.fileAlignment;
  j["sectionAlignment"] = in.packed.sectionAlignment;
  j["sections"] = Json::array();
  for (std::size_t i = 0; i < in.packed.sections.size(); ++i) {
    const PeSection& s = in.packed.sections[i];
    j["sections"].push_back({{"name", s.name},
                             {"virtualAddress", s.virtualAddress},
                             {"virtualSize", s.virtualSize},
                             {"rawOffset", s.rawOffset},
                             {"rawSize", s.rawSize},
                             {"payload", in.packed.payloadSection == i},
                             {"pageCongruent", IsPageCongruent(s)}});
  }
  const IdentityReport& id = in.packed.identity;
  j["icon"] = nullptr;
  if (id.icon) {
    // An empty problem text becomes null, here and for each image, so a script can test for null
    // instead of an empty string.
    j["icon"] = {{"group", id.icon->group},
                 {"problem", id.icon->problem.empty() ? Json() : Json(id.icon->problem)},
                 {"images", Json::array()},
                 {"groupsNotShown", id.icon->unshown}};
    for (const IconReport::Image& i : id.icon->images)
      j["icon"]["images"].push_back({{"width", i.entry.width},
                                     {"height", i.entry.height},
                                     {"bitCount", i.entry.bitCount},
                                     {"size", i.entry.size},
                                     {"png", i.png},
                                     {"problem", i.problem.empty() ? Json() : Json(i.problem)}});
  }
  j["version"] = nullptr;
  if (id.version) {
    Json strings = Json::object();
    // A key that occurs twice keeps its last value here, while the text form prints both.
    for (const auto& [key, value] : id.version->strings) strings[key] = value;
    j["version"] = {{"fileVersion", VersionText(id.version->fileVersion)},
                    {"productVersion", VersionText(id.version->productVersion)},
                    {"language", id.version->language ? Json(*id.version->language) : Json()},
                    {"codePage", id.version->codePage ? Json(*id.version->codePage) : Json()},
                    {"strings", strings}};
    j["version"]["resource"] = id.versionResource;
  } else if (id.versionMalformed) {
    // Only a marker; the resource and the reason are in versionMalformed below.
    j["version"] = "malformed";
  }
  j["versionMalformed"] =
      id.versionMalformed ? Json(id.versionResource + ": " + id.versionProblem) : Json();
  j["versionsNotRead"] = id.unreadVersions;
  j["identitySources"] = nullptr;
  if (in.packed.identitySources) {
    j["identitySources"] = Json::object();
    for (const IdentitySource& s : *in.packed.identitySources)
      j["identitySources"][s.field] = s.source;
  } else if (in.packed.identitySourcesMalformed) {
    // As with version, the value is an object, null when nothing was recorded, or this text.
    j["identitySources"] = "malformed";
  }
  const SignatureReport& sig = id.signature;
  j["signature"] = {{"certificateTable", sig.certificateTable},
                    {"offset", sig.offset},
                    {"size", sig.size},
                    {"problems", sig.problems},
                    {"checksum",
                     {{"header", sig.headerChecksum},
                      {"computed", sig.computedChecksum},
                      {"right", sig.headerChecksum == sig.computedChecksum}}}};
  // Each resource as a script asks Windows for it: a number, or the name as stored.
  const auto idJson = [](const ResourceId& r) {
    return r.isName ? Json(Utf16ToUtf8(r.name)) : Json(r.number);
  };
  j["resources"] = Json::array();
  for (const ResourceItem& r : in.packed.resources)
    j["resources"].push_back({{"type", idJson(r.type)},
                              {"name", idJson(r.name)},
                              {"language", r.language},
                              {"size", r.data.size}});
  j["unreachable"] = in.packed.unreachable;
  // Null means that the archive check failed or was not reached, which is not the same as an empty
  // list.
  j["entries"] = nullptr;
  if (in.listing) {
    j["entries"] = Json::array();
    for (const ListedEntry& e : in.listing->entries)
      j["entries"].push_back({{"path", e.path},
                              {"name", e.name},
                              {"folder", e.isFolder},
                              {"size", e.size},
                              {"compressedSize", e.compressedSize},
                              {"method", e.method},
                              {"crc32", e.crc},
                              {"time", TimeText(e.time)},
                              {"host", int(e.hostSystem)},
                              {"attributes", int(e.dosAttributes)}});
  }
  return j;
}

// Names come from archives and records: a byte that is not UTF-8 is shown as U+FFFD rather
// than making the output invalid JSON.
void PrintJson(const Json& j, const Console& console) {
  // Indents by two and leaves non-ASCII text as UTF-8; the library's default handler would throw
  // on a bad byte. The whole document goes out in one call with its line breaks, so it must not be
  // printed through LinePerCall, which would escape them.
  console.out(j.dump(2, ' ', false, Json::error_handler_t::replace));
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
  // Images are checked one by one even when the group has a problem of its own, so one icon can
  // add several problems.
  if (id.icon)
    for (const IconReport::Image& i : id.icon->images)
      if (!i.problem.empty())
        problems.push_back("the icon group " + id.icon->group + "'s image " + i.problem +
                           "; Windows shows no icon at " + std::to_string(i.entry.width) + "x" +
                           std::to_string(i.entry.height));
  const std::string shown =
      id.versionResource.empty() ? "none: it reads RT_VERSION #1 only" : id.versionResource;
  // These are warnings because the version that Windows shows is unaffected; they do not change
  // verify's result.
  for (const std::string& unread : id.unreadVersions)
    warnings.push_back("the version resource " + unread +
                       " is not the one Windows shows (it shows " + shown + ")");
}

// A script reading --json gets one object whatever the file is: where it cannot be read as
// a packed executable at all, the object names the problem.
Json UnreadableJson(const fs::path& exePath, const std::string& problem) {
  // Has the first four keys of verify's normal object, so a script can read ok and problems in
  // either case; the inspection's keys are absent.
  Json j = Json::object();
  j["file"] = ShowPath(exePath);
  j["ok"] = false;
  j["problems"] = Json::array({problem});
  j["warnings"] = Json::array();
  return j;
}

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
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
  const Warn warn = [&](const std::string& text) { warnings.push_back(text); };
  const Inspection in = Inspect(exe, &problems, warn);
  // The run file matters only when the record asks for unpacking and names one, and it can be
  // looked up only if both record and listing were read.
  if (in.record && in.listing && in.record->unpack != 0 && !in.record->runFile.empty()) {
    try {
      ResolveRunFile(in.listing->places, Utf16ToUtf8(in.record->runFile));
    } catch (const Failure& failure) {
      problems.push_back(MessageOf(failure));
    }
  }
  // Inspect leaves the signature and identity findings in the report. They have to be added before
  // ok is worked out below, or a bad signature table would pass.
  for (const std::string& p : in.packed.identity.signature.problems) problems.push_back(p);
  IdentityProblems(in.packed.identity, problems, warnings);
  if (json) {
    Json j = Json::object();
    j["file"] = ShowPath(exePath);
    j["ok"] = problems.empty();
    j["problems"] = problems;
    j["warnings"] = warnings;
    // Adds the inspection after the four keys above. update overwrites keys of the same name, so
    // InspectionJson must not use file, ok, problems or warnings.
    j.update(InspectionJson(in));
    PrintJson(j, console);
    return problems.empty();
  }
  for (const std::string& w : warnings) console.out(ShowPath(exePath) + ": warning: " + w);
  for (const std::string& p : problems) console.out(ShowPath(exePath) + ": " + p);
  // A warning that does not change the result and appears only in the text form. A section at
  // address 0x5000 is congruent with file offset 0x3000 but not with 0x3200, which leaves a
  // remainder of 0x200.
  if (in.packed.payloadSection && !IsPageCongruent(in.packed.sections[*in.packed.payloadSection]))
    console.warn(ShowPath(exePath) + ": warning: the payload's section " +
                 in.packed.sections[*in.packed.payloadSection].name +
                 " starts at a file offset that is not congruent to its address modulo 4096; it "
                 "runs, but Wine reads the whole section into memory when the image loads "
                 "(pack it again with this sfxpack)");
  // The OK line reads listing, inflated and record without testing them; this return protects it,
  // since a gap in any of them has added a problem.
  if (!problems.empty()) return false;
  console.out(ShowPath(exePath) + ": OK (" + std::to_string(in.listing->entries.size()) +
              " entries, archive " + std::to_string(in.inflated->inflated) + " bytes, run file \"" +
              Utf16ToUtf8(in.record->runFile) + "\")");
  return true;
}

}  // namespace

// The file is opened inside the try, so with json even a file that cannot be opened yields an
// object. The exception is then thrown on, so the caller still sees the failure.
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
  // In the text form an unreadable file leaves as an exception for the caller to report.
  if (!json) return RunVerifyOf(exePath, json, console);
  try {
    // With json the failure becomes the printed object and a false result, so the caller sees a
    // failed check and not an exception as with RunInfo.
    return RunVerifyOf(exePath, json, console);
  } catch (...) {
    PrintJson(UnreadableJson(exePath, CurrentProblem()), console);
    return false;
  }
}

}  // namespace sfx::pack

// info's text form: the record and options field by field, the sections, the identity as a
// user checks a release, and the archive's listing.
#include "packer/commands/inspect_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "format/utf.h"
#include "format/zip_format.h"
#include "packer/base/counted.h"
#include "packer/commands/cli.h"

namespace sfx::pack {

namespace {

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
    char line[96];
    std::snprintf(line, sizeof line, "  %-8s %s %s %s %s", s.name.c_str(),
                  Hex(s.virtualAddress).c_str(), Hex(s.virtualSize).c_str(),
                  Hex(s.rawOffset).c_str(), Hex(s.rawSize).c_str());
    std::string text = line;
    if (packed.payloadSection == i)
      text += IsPageCongruent(s) ? "  payload, page-congruent" : "  payload, NOT page-congruent";
    console.out(text);
  }
}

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
      label.resize(std::max<std::size_t>(label.size() + 1, 26), ' ');
      console.out(label + value);
    }
  }
  const SignatureReport& s = id.signature;
  if (!s.certificateTable)
    console.out("Signature: none (no certificate table); " + ChecksumText(s));
  else
    console.out("Signature: certificate table at " + Hex(s.offset) + ", " + std::to_string(s.size) +
                " bytes" + (s.problems.empty() ? "" : ", MALFORMED") + "; " + ChecksumText(s));
  for (const std::string& p : s.problems) console.out("  " + p);
}

// Where each field of the identity came from, as build recorded it.
void PrintIdentitySources(const PackedExe& packed, const Console& console) {
  if (packed.identitySourcesMalformed) return console.out("Identity from: malformed record");
  if (!packed.identitySources) return console.out("Identity from: not recorded");
  console.out("Identity from:");
  for (const IdentitySource& s : *packed.identitySources) {
    std::string label = "  " + s.field + ":";
    label.resize(std::max<std::size_t>(label.size() + 1, 26), ' ');
    console.out(label + s.source);
  }
}

// A row's value as the text form shows it.
std::string RowText(const OptionRow& row) {
  switch (row.kind) {
    case OptionRow::Kind::kNone: return row.text;
    case OptionRow::Kind::kFlag: return row.flag ? "yes" : "no";
    case OptionRow::Kind::kNumber: return std::to_string(row.number);
    case OptionRow::Kind::kText: return row.text;
    case OptionRow::Kind::kList: {
      std::string text;
      for (const std::string& item : row.list) text += (text.empty() ? "" : " ") + item;
      return text.empty() ? "(none)" : text;
    }
    case OptionRow::Kind::kGroup: return "yes";
  }
  return "";
}

// "  Label:" and the value in the column of the record's values; a group's settings follow
// it, each label prefixed with the group's.
void PrintRows(const std::vector<OptionRow>& rows, const std::string& prefix,
               const Console& console) {
  for (const OptionRow& row : rows) {
    std::string label = prefix + row.name;
    if (prefix.empty() && !label.empty()) label[0] = static_cast<char>(std::toupper(label[0]));
    if (!prefix.empty() && !row.name.empty())
      label[prefix.size()] = static_cast<char>(std::toupper(row.name[0]));
    std::string line = "  " + label + ":";
    line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
    console.out(line + RowText(row));
    if (row.kind == OptionRow::Kind::kGroup) PrintRows(row.group, label, console);
  }
}

// The kind build made the setup for, and how it knew it.
void PrintSetupKind(const PackedExe& packed, const Console& console) {
  if (packed.setupKindMalformed) return console.out("Setup kind: malformed record");
  if (!packed.setupKind) return;
  const SetupKindRecord& kind = *packed.setupKind;
  const SetupKindTraits& traits = TraitsOf(kind.kind);
  console.out("Setup kind: " + std::string(traits.name) + ", " + std::string(traits.title) +
              (kind.detected ? " (found: " : " (given: ") + kind.found + "); quiet switches " +
              (kind.kindSwitches ? "the kind's" : "as given"));
}

void PrintOptions(const Inspection& in, const Console& console) {
  if (!in.options) {
    console.out("SFXOPTIONS: none (no arguments passed, exit code 0, every message a box)");
    return;
  }
  console.out("SFXOPTIONS (" + BytesText(in.packed.options->data.size) + ", version " +
              std::to_string(kOptionsVersion) + ")");
  PrintRows(DescribeLaunchOptions(*in.options), "", console);
}

}  // namespace

void PrintText(const Inspection& in, const Console& console) {
  const DecodedRecord& r = *in.record;
  console.out("sfxpack " + Version());
  console.out("SFXSTUB: launcher format " + std::to_string(*in.stubFormat));
  console.out("SFXRECORD (" + BytesText(in.packed.record->data.size) + ")");
  console.out("  Version:              " + std::to_string(r.version));
  console.out("  ArchiveSize:          " + std::to_string(r.archiveSize));
  console.out("  ArchiveName:          " + Utf16ToUtf8(r.archiveName));
  console.out("  Unpack:               " + std::to_string(r.unpack));
  console.out("  UnpackWithoutRunFile: " + std::to_string(r.unpackWithoutRunFile));
  console.out("  RunFile:              " + Utf16ToUtf8(r.runFile));
  PrintOptions(in, console);
  PrintSetupKind(in.packed, console);
  console.out("SFXZIPDATA (" + BytesText(in.packed.zipData->data.size) + ", inflates to " +
              std::to_string(in.inflated->inflated) + ")");
  PrintSections(in.packed, console);
  PrintIdentity(in.packed.identity, console);
  PrintIdentitySources(in.packed, console);
  for (const std::string& text : in.packed.unreachable)
    console.out("Not found by Windows: " + text);
  console.out("Archive: " + EntriesText(in.listing->entries.size()));
  for (const ListedEntry& e : in.listing->entries) {
    char line[96];
    std::snprintf(line, sizeof line, "  %10u %10u %-8s %s %s ", e.size, e.compressedSize,
                  e.method == zip::kMethodDeflated ? "deflated" : "stored",
                  TimeText(e.time).c_str(), AttributeText(e).c_str());
    // By where it lands; the stored name beside it where that differs.
    console.out(line + e.path + (e.path == e.name ? "" : "  (stored as \"" + e.name + "\")"));
  }
}

}  // namespace sfx::pack

namespace sfx::pack {

bool PrintVerifyText(const Inspection& in, const fs::path& exePath, const Console& console) {
  for (const std::string& w : in.warnings) console.out(ShowPath(exePath) + ": warning: " + w);
  for (const Problem& p : in.problems) console.out(ShowPath(exePath) + ": " + p.text);
  if (in.packed.payloadSection && !IsPageCongruent(in.packed.sections[*in.packed.payloadSection]))
    console.warn(ShowPath(exePath) + ": warning: the payload's section " +
                 in.packed.sections[*in.packed.payloadSection].name +
                 " starts at a file offset that is not congruent to its address modulo 4096; it "
                 "runs, but Wine reads the whole section into memory when the image loads "
                 "(pack it again with this sfxpack)");
  if (!in.problems.empty()) return false;
  console.out(ShowPath(exePath) + ": OK (" + EntriesText(in.listing->entries.size()) +
              ", archive " + BytesText(in.inflated->inflated) + ", run file \"" +
              Utf16ToUtf8(in.record->runFile) + "\")");
  return true;
}

}  // namespace sfx::pack

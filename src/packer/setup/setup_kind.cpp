// Each kind is told by the marker its own loader looks for before it runs, read with the
// checks that loader makes, so a damaged setup is refused here rather than on the user's machine:
//   Windows Installer: the compound-file signature, and the installer database's class in the
//     root storage (msiexec opens nothing else); an .msi name stands in for the class.
//   WiX Burn: the ".wixburn" section and its header, as the engine's section.cpp reads them.
//   Inno Setup: the loader's offset table in resource RT_RCDATA 11111 (5.1.5 on) with its CRC,
//     and the setup data it points to, as SetupLdr checks them.
//   NSIS: the first header at a 512-byte boundary, as the exehead scans for it.
#include "packer/setup/setup_kind.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "format/sfx_record.h"
#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/base/file_io.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/pe_resources.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kNsisQuiet[] = {"/S"};
constexpr std::string_view kInnoQuiet[] = {"/VERYSILENT", "/SILENT"};
constexpr std::string_view kBurnQuiet[] = {"/quiet", "/passive", "/q", "/silent"};
constexpr std::string_view kMsiQuiet[] = {"/qn", "/quiet", "/passive", "/q"};
constexpr std::uint32_t kRestartCodes[] = {3010, 1641};  // ERROR_SUCCESS_REBOOT_*

constexpr SetupKindTraits kKinds[] = {
    {SetupKind::kNsis, "nsis", "NSIS", kNsisQuiet, "/S", "/S", {}},
    {SetupKind::kInno,
     "inno",
     "Inno Setup",
     kInnoQuiet,
     "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART",
     "/SILENT /SUPPRESSMSGBOXES /NORESTART",
     {}},
    {SetupKind::kBurn, "burn", "WiX Burn bundle", kBurnQuiet, "/quiet /norestart",
     "/passive /norestart", kRestartCodes},
    {SetupKind::kMsi, "msi", "Windows Installer package", kMsiQuiet, "/qn /norestart",
     "/passive /norestart", kRestartCodes},
};

// Reads [offset, offset + n) of file when it is all there.
std::optional<std::vector<std::uint8_t>> ReadRange(InputFile& file, std::uint64_t offset,
                                                   std::uint64_t n) {
  if (offset > file.Size() || n > file.Size() - offset) return std::nullopt;
  std::vector<std::uint8_t> bytes(n);
  file.ReadAt(offset, bytes);
  return bytes;
}

// what is the kind with its article: "an NSIS setup".
[[noreturn]] void FailDamaged(std::string_view name, std::string_view what,
                              const std::string& why) {
  Fail("run file " + std::string(name) + " is " + std::string(what) + " but damaged: " + why);
}

// --- Windows Installer: a compound file (MS-CFB) whose root storage has the database's class.

namespace cfb {
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kMajorVersion = 0x1A;
constexpr std::size_t kByteOrder = 0x1C;
constexpr std::size_t kSectorShift = 0x1E;
constexpr std::size_t kFirstDirectorySector = 0x30;
constexpr std::uint16_t kLittleEndian = 0xFFFE;
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kEntryType = 0x42;
constexpr std::size_t kEntryClass = 0x50;
constexpr std::uint8_t kRootStorage = 5;
}  // namespace cfb

// {000C1084-0000-0000-C000-000000000046} and its siblings, as the entry stores a CLSID.
constexpr std::array<std::uint8_t, 16> MsiClass(std::uint8_t low) {
  return {low,  0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
}
constexpr std::array<std::uint8_t, 16> kMsiDatabase = MsiClass(0x84);
constexpr std::array<std::uint8_t, 16> kMsiPatch = MsiClass(0x86);
constexpr std::array<std::uint8_t, 16> kMsiTransform = MsiClass(0x82);

bool IsCompoundFile(InputFile& file) {
  const auto head = ReadRange(file, 0, sizeof cfb::kSignature);
  return head && std::memcmp(head->data(), cfb::kSignature, sizeof cfb::kSignature) == 0;
}

std::optional<SetupKindFinding> DetectMsi(InputFile& file, std::string_view name) {
  constexpr std::string_view kTitle = "a Windows Installer package";
  const auto header = ReadRange(file, 0, cfb::kHeaderSize);
  if (!header) FailDamaged(name, kTitle, "its compound-file header is cut short");
  const ByteReader h(*header, "the compound-file header");
  const std::uint16_t major = h.U16(cfb::kMajorVersion);
  const std::uint16_t shift = h.U16(cfb::kSectorShift);
  if (h.U16(cfb::kByteOrder) != cfb::kLittleEndian ||
      !((major == 3 && shift == 9) || (major == 4 && shift == 12)))
    FailDamaged(name, kTitle, "its compound-file header is of no known version");
  const std::uint32_t first = h.U32(cfb::kFirstDirectorySector);
  if (first >= cfb::kMaxRegularSector) FailDamaged(name, kTitle, "it has no directory");
  const std::uint64_t at = (static_cast<std::uint64_t>(first) + 1) << shift;
  const auto root = ReadRange(file, at, cfb::kEntrySize);
  if (!root || (*root)[cfb::kEntryType] != cfb::kRootStorage)
    FailDamaged(name, kTitle, "its root storage at " + HexAddress(at) + " is not there");
  const auto classIs = [&](const std::array<std::uint8_t, 16>& clsid) {
    return std::equal(clsid.begin(), clsid.end(), root->begin() + cfb::kEntryClass);
  };
  if (classIs(kMsiDatabase))
    return SetupKindFinding{SetupKind::kMsi, "Windows Installer database class in its root"};
  if (classIs(kMsiPatch) || classIs(kMsiTransform))
    Fail("run file " + std::string(name) + " is a Windows Installer " +
         (classIs(kMsiPatch) ? "patch" : "transform") +
         ", which msiexec does not install by itself; run the package (.msi) it applies to");
  if (NamesWindowsInstallerPackage(name))
    return SetupKindFinding{SetupKind::kMsi, "its .msi name and compound-file signature"};
  return std::nullopt;
}

// --- WiX Burn: the engine's section, written by the binder.

namespace burn {
constexpr std::string_view kSectionName = ".wixburn";
constexpr std::uint32_t kMagic = 0x00F14300;
constexpr std::size_t kVersion = 4;
constexpr std::size_t kStubSize = 24;
constexpr std::size_t kFormat = 40;
constexpr std::size_t kContainerCount = 44;
constexpr std::size_t kContainerSizes = 48;
constexpr std::uint32_t kFormatCabinet = 1;
}  // namespace burn

std::optional<SetupKindFinding> DetectBurn(InputFile& file, const PeImage& image,
                                           std::string_view name) {
  constexpr std::string_view kTitle = "a WiX Burn bundle";
  const auto section =
      std::find_if(image.Sections().begin(), image.Sections().end(),
                   [](const PeSection& s) { return s.name == burn::kSectionName; });
  if (section == image.Sections().end()) return std::nullopt;
  const auto data = ReadRange(file, section->rawOffset, section->rawSize);
  if (!data || data->size() < burn::kContainerSizes + 4)
    FailDamaged(name, kTitle, "its .wixburn section is cut short");
  const ByteReader d(*data, "the .wixburn section");
  if (d.U32(0) != burn::kMagic) FailDamaged(name, kTitle, "its .wixburn section lacks Burn's mark");
  const std::uint32_t count = d.U32(burn::kContainerCount);
  const std::uint64_t room = (data->size() - burn::kContainerSizes) / 4;
  if (d.U32(burn::kFormat) != burn::kFormatCabinet || count == 0 || count > room)
    FailDamaged(name, kTitle, "its .wixburn section lists its containers wrongly");
  // The bootstrapper application's container lies right after the engine's stub.
  const std::uint64_t stub = d.U32(burn::kStubSize);
  const std::uint64_t ux = d.U32(burn::kContainerSizes);
  if (stub == 0 || stub + ux > file.Size())
    FailDamaged(name, kTitle,
                "its first container ends at " + HexAddress(stub + ux) + ", past the file's end");
  return SetupKindFinding{SetupKind::kBurn, ".wixburn section (version " +
                                                std::to_string(d.U32(burn::kVersion)) + ", " +
                                                std::to_string(count) + " containers)"};
}

// --- Inno Setup: the loader's offset table, and the setup data it points to.

namespace inno {
constexpr std::uint16_t kTableResource = 11111;
constexpr std::uint8_t kTableId[12] = {'r',  'D',  'l',  'P',  't',  'S',
                                       0xCD, 0xE6, 0xD7, 0x7B, 0x0B, 0x2A};
constexpr std::size_t kVersion = 12;
// Version 1 is a packed record of 32-bit fields; version 2 (6.3 on) has 64-bit offsets.
struct Layout {
  std::size_t size, totalSize, offset0;
  bool wide;
};
constexpr Layout kLayout1 = {44, 16, 32, false};
constexpr Layout kLayout2 = {64, 16, 40, true};
constexpr std::string_view kSetupId = "Inno Setup Setup Data (";
constexpr std::size_t kSetupIdSize = 64;
}  // namespace inno

std::optional<SetupKindFinding> DetectInno(InputFile& file, const PeImage& image,
                                           std::string_view name) {
  constexpr std::string_view kTitle = "an Inno Setup setup";
  std::vector<ResourceItem> items;
  try {
    items = ReadResources(image, file.Path(), file, "run file");
  } catch (const Failure&) {
    return std::nullopt;  // a resource tree Windows cannot read holds no loader table either
  }
  const ResourceItem* item =
      FindResource(items, ResourceId::Number(kRtRcData), ResourceId::Number(inno::kTableResource));
  if (!item || item->data.where != ResourceData::Where::kFile ||
      item->data.size < sizeof inno::kTableId)
    return std::nullopt;
  const auto table =
      ReadRange(file, item->data.offset, std::min<std::uint64_t>(item->data.size, 64));
  if (!table || std::memcmp(table->data(), inno::kTableId, sizeof inno::kTableId) != 0)
    return std::nullopt;
  const ByteReader t(*table, "the Inno Setup loader table");
  const std::uint32_t version = t.U32(inno::kVersion);
  if (version != 1 && version != 2)
    return SetupKindFinding{SetupKind::kInno,
                            "Inno Setup loader table of version " + std::to_string(version)};
  const inno::Layout& layout = version == 1 ? inno::kLayout1 : inno::kLayout2;
  if (table->size() < layout.size) FailDamaged(name, kTitle, "its loader table is cut short");
  const std::size_t crcAt = layout.size - 4;
  if (crc32(0, table->data(), static_cast<uInt>(crcAt)) != t.U32(crcAt))
    FailDamaged(name, kTitle, "its loader table's CRC does not match");
  const auto field = [&](std::size_t at) { return layout.wide ? t.U64(at) : t.U32(at); };
  const std::uint64_t total = field(layout.totalSize);
  if (file.Size() < total)
    FailDamaged(name, kTitle,
                "it has " + std::to_string(file.Size()) + " bytes of the " + std::to_string(total) +
                    " its loader table gives");
  const std::uint64_t offset0 = field(layout.offset0);
  const auto id = ReadRange(file, offset0, inno::kSetupIdSize);
  std::string_view idText =
      id ? std::string_view(reinterpret_cast<const char*>(id->data()), id->size())
         : std::string_view();
  // Shown as far as it is plain text: the ID ends in NULs.
  idText = idText.substr(0, std::find_if(idText.begin(), idText.end(), [](char c) {
                              return c < 0x20 || c > 0x7E;
                            }) - idText.begin());
  if (!idText.starts_with(inno::kSetupId))
    FailDamaged(name, kTitle, "its setup data is not at " + HexAddress(offset0));
  return SetupKindFinding{SetupKind::kInno, "Inno Setup loader table and \"" + std::string(idText) +
                                                "\" at " + HexAddress(offset0)};
}

// --- NSIS: the first header, at a 512-byte boundary after the exehead.

namespace nsis {
constexpr std::size_t kAlignment = 512;
constexpr std::size_t kHeaderSize = 28;
constexpr std::uint32_t kFlagsMask = 0xF;
constexpr std::uint32_t kSignature = 0xDEADBEEF;
constexpr char kMagic[12] = {'N', 'u', 'l', 'l', 's', 'o', 'f', 't', 'I', 'n', 's', 't'};
constexpr std::size_t kFollowingData = 24;
}  // namespace nsis

std::optional<SetupKindFinding> DetectNsis(InputFile& file, std::string_view name) {
  constexpr std::size_t kChunk = 1 << 20;  // a multiple of the alignment
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::uint64_t base = 0; base < file.Size(); base += kChunk) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file.Size() - base));
    file.ReadAt(base, std::span(chunk.data(), n));
    const ByteReader c(std::span(chunk.data(), n), "the run file");
    for (std::size_t at = 0; at + nsis::kHeaderSize <= n; at += nsis::kAlignment) {
      if ((c.U32(at) & ~nsis::kFlagsMask) != 0 || c.U32(at + 4) != nsis::kSignature ||
          std::memcmp(c.Bytes(at + 8, sizeof nsis::kMagic).data(), nsis::kMagic,
                      sizeof nsis::kMagic) != 0)
        continue;
      const std::uint64_t offset = base + at;
      const std::uint32_t following = c.U32(at + nsis::kFollowingData);
      if (following < nsis::kHeaderSize || following > file.Size() - offset)
        FailDamaged(name, "an NSIS setup",
                    "its first header at " + HexAddress(offset) + " gives " +
                        std::to_string(following) + " bytes; " +
                        std::to_string(file.Size() - offset) + " follow it");
      return SetupKindFinding{SetupKind::kNsis, "NSIS first header at " + HexAddress(offset)};
    }
  }
  return std::nullopt;
}

}  // namespace

bool NamesWindowsInstallerPackage(std::string_view name) {
  if (name.size() < 4) return false;
  std::string ending(name.substr(name.size() - 4));
  for (char& c : ending)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ending == ".msi";
}

std::span<const SetupKindTraits> SetupKinds() { return kKinds; }

const SetupKindTraits& TraitsOf(SetupKind kind) {
  for (const SetupKindTraits& traits : kKinds)
    if (traits.kind == kind) return traits;
  return kKinds[0];  // every kind is in the table
}

const SetupKindTraits* FindSetupKind(std::string_view name) {
  for (const SetupKindTraits& traits : kKinds)
    if (traits.name == name) return &traits;
  return nullptr;
}

std::string SetupKindNames() {
  std::string names;
  for (const SetupKindTraits& traits : kKinds) {
    if (!names.empty()) names += ", ";
    names += traits.name;
  }
  return names;
}

std::vector<std::uint8_t> EncodeSetupKindRecord(const SetupKindRecord& record) {
  std::string found = record.found.empty() ? "?" : record.found;
  std::replace_if(
      found.begin(), found.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  const std::string text = "kind\t" + std::string(TraitsOf(record.kind).name) + "\n" +
                           (record.detected ? "found\t" : "given\t") + found + "\n" + "switches\t" +
                           (record.kindSwitches ? "kind" : "given") + "\n";
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<SetupKindRecord> DecodeSetupKindRecord(std::span<const std::uint8_t> bytes) {
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::pair<std::string, std::string>> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    const std::string line = text.substr(at, end - at);
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab + 1 == line.size() || line.find('\r') != std::string::npos)
      return std::nullopt;
    lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    at = end + 1;
  }
  if (lines.size() != 3 || lines[0].first != "kind" || lines[2].first != "switches")
    return std::nullopt;
  const SetupKindTraits* kind = FindSetupKind(lines[0].second);
  const bool detected = lines[1].first == "found";
  if (!kind || (!detected && lines[1].first != "given")) return std::nullopt;
  if (lines[2].second != "kind" && lines[2].second != "given") return std::nullopt;
  return SetupKindRecord{kind->kind, lines[1].second, detected, lines[2].second == "kind"};
}

SetupKindFinding DetectSetupKind(const std::filesystem::path& path, std::string_view name) {
  InputFile file(path);
  std::optional<SetupKindFinding> found;
  if (IsCompoundFile(file)) {
    found = DetectMsi(file, name);
  } else if (NamesWindowsInstallerPackage(name)) {
    Fail("run file " + std::string(name) +
         " is named as a Windows Installer package but lacks the compound-file signature");
  } else {
    std::optional<PeImage> image;
    try {
      image = PeImage::Read(file, "run file");
    } catch (const Failure&) {
      // Not a PE image Windows would start; only the NSIS scan is left.
    }
    if (image) found = DetectBurn(file, *image, name);
    if (image && !found) found = DetectInno(file, *image, name);
    if (!found) found = DetectNsis(file, name);
  }
  if (found) return *found;
  std::string kinds;
  for (const SetupKindTraits& traits : kKinds)
    kinds += (kinds.empty() ? "" : ", ") + std::string(traits.title);
  Fail("run file " + std::string(name) + " is none of the setups --setup-kind auto knows (" +
       kinds + "); give --setup-kind " + SetupKindNames() +
       ", or --quiet-switch, --pass-arguments and --exit-code");
}

}  // namespace sfx::pack

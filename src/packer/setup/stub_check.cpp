// The stub's headers and its mark, read from the file without Windows.
#include "packer/setup/stub_check.h"

#include "format/sfx_record.h"
#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/pe_resources.h"

namespace sfx::pack {

namespace {

// COFF characteristics sit two bytes before the optional header; the subsystem at the same
// offset into the optional header in PE32 and PE32+.
constexpr std::uint32_t kCharacteristicsBeforeOptional = 2;
constexpr std::uint16_t kImageFileDll = 0x2000;
constexpr std::uint32_t kSubsystemOffset = 68;
constexpr std::uint16_t kSubsystemWindowsGui = 2;
constexpr std::uint16_t kSubsystemWindowsCui = 3;

std::string SubsystemName(std::uint16_t subsystem) {
  switch (subsystem) {
    case 1: return "a native (driver) image";
    case kSubsystemWindowsCui: return "a console program";
    case 10:
    case 11:
    case 12:
    case 13: return "an EFI image";
    default: return "an image of subsystem " + std::to_string(subsystem);
  }
}

}  // namespace

std::uint32_t CheckLauncherStub(InputFile& file, const std::string& what) {
  const PeImage image = PeImage::Read(file, what);
  const std::string named = "the " + what + " " + ShowPath(file.Path());
  // A stub given to build is named as one; a file given to info or verify as the setup it
  // is not.
  const bool stub = what == "stub";
  const std::string notOne = stub ? "not a launcher stub" : "not a setup made by sfxpack";
  const ByteReader headers(image.Headers(), "the headers of the " + what);
  const std::uint32_t optional = image.OptionalHeaderOffset();
  if (headers.U16(optional - kCharacteristicsBeforeOptional) & kImageFileDll)
    Fail(named + " is a DLL, " + notOne);
  const std::uint16_t subsystem = headers.U16(optional + kSubsystemOffset);
  if (subsystem != kSubsystemWindowsGui)
    Fail(named + " is " + SubsystemName(subsystem) + ", " + notOne);
  const std::vector<ResourceItem> items = ReadResources(image, file.Path(), file, what);
  const ResourceItem* mark =
      FindResource(items, ResourceId::Number(kRtRcData), ResourceId::Name(kResStubMarker));
  if (!mark)
    Fail(named + " has no SFXSTUB resource, so it is " + notOne +
         (stub ? " (the x86 and x64 presets build launcher-x86.exe and launcher-x64.exe)" : ""));
  if (mark->data.size != 4) Fail(named + " has an SFXSTUB resource that is not 4 bytes long");
  std::vector<std::uint8_t> bytes(4);
  file.ReadAt(mark->data.offset, bytes);
  const std::uint32_t version = ByteReader(bytes, "SFXSTUB").U32(0);
  if (version != kStubFormatVersion)
    Fail(named + " is a launcher stub of format " + std::to_string(version) +
         "; this sfxpack packs format " + std::to_string(kStubFormatVersion));
  return version;
}

}  // namespace sfx::pack

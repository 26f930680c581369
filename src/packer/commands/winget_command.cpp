// sfxpack info --winget: what a winget installer manifest says of a packed executable, read
// from the file itself: the architecture its stub runs as, the installer type (a program of
// its own, "exe"), the file's SHA-256, and from its launch options the switches of a silent
// run and the return codes of the launcher's own outcomes, in the manifest's YAML.
#include <algorithm>
#include <optional>

#include "format/exit_codes.h"
#include "format/sfx_record.h"
#include "format/utf.h"
#include "packer/base/error.h"
#include "packer/base/sha256.h"
#include "packer/commands/commands.h"
#include "packer/commands/launch_options.h"
#include "packer/pe/pe_format.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/pe_resources.h"
#include "packer/setup/setup_kind.h"
#include "packer/setup/stub_check.h"

namespace sfx::pack {

namespace {

inline constexpr std::uint16_t kMachineArm64 = 0xAA64;

// The manifest's Architecture for the image's machine.
std::string Architecture(std::uint16_t machine) {
  switch (machine) {
    case pe::kMachineI386: return "x86";
    case pe::kMachineAmd64: return "x64";
    case kMachineArm64: return "arm64";
  }
  Fail("the executable is for machine " + std::to_string(machine) +
       ", which a winget manifest has no architecture for");
}

// A YAML scalar in single quotes, in which only a quote needs escaping (doubled).
std::string YamlQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The launch options the executable carries; none when it carries none, and a failure when
// they are damaged (the launcher would refuse to run).
LaunchOptions OptionsOf(InputFile& exe, const std::vector<ResourceItem>& items) {
  const ResourceItem* item =
      FindResource(items, ResourceId::Number(kRtRcData), ResourceId::Name(kResOptions));
  if (!item) return {};
  if (item->data.size > kOptionsMaxSize) Fail("the executable's launch options are damaged");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(item->data.size));
  exe.ReadAt(item->data.offset, bytes);
  const ReadOptions read = ReadLaunchOptions(bytes);
  if (!read.options)
    Fail("the executable's launch options are damaged: the launcher would not run");
  return *read.options;
}

// The setup kind build recorded; none when it recorded none, and a failure when the record is
// malformed (what it gave is then unknown).
std::optional<SetupKindRecord> KindOf(InputFile& exe, const std::vector<ResourceItem>& items) {
  const ResourceItem* item =
      FindResource(items, ResourceId::Number(kRtRcData), ResourceId::Name(kResSetupKind));
  if (!item) return std::nullopt;
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(item->data.size, 1u << 12)));
  exe.ReadAt(item->data.offset, bytes);
  std::optional<SetupKindRecord> kind;
  if (item->data.size <= bytes.size()) kind = DecodeSetupKindRecord(bytes);
  if (!kind) Fail("the executable's setup kind record is malformed");
  return kind;
}

// The switches of a silent run, the elevation and the codes of the launcher's outcomes and of
// the setup's kind, as they apply.
void PrintLaunchOptions(const LaunchOptions& options, const std::optional<SetupKindRecord>& kind,
                        const Console& console) {
  // The launcher asks for elevation as it starts the setup program, unless told not to; then
  // the setup program's own manifest decides, which the launcher cannot know.
  if (!options.noElevate) console.out("    ElevationRequirement: elevatesSelf");
  const std::vector<std::string>& switches = options.quietSwitches;
  if (!switches.empty()) {
    // Any of them makes the run unattended; the first is the one winget passes, unless they
    // are a kind's, which has its own commands.
    std::string silent = switches.front(), withProgress = switches.front();
    if (kind && kind->kindSwitches) {
      silent = TraitsOf(kind->kind).silent;
      withProgress = TraitsOf(kind->kind).silentWithProgress;
    }
    console.out("    InstallModes:");
    console.out("      - silent");
    console.out("      - silentWithProgress");
    console.out("    InstallerSwitches:");
    console.out("      Silent: " + YamlQuoted(silent));
    console.out("      SilentWithProgress: " + YamlQuoted(withProgress));
  }
  // A kind's codes of success besides 0 pass through the launcher (a kind passes exit codes).
  if (kind && options.exitCode && !TraitsOf(kind->kind).successCodes.empty()) {
    console.out("    InstallerSuccessCodes:");
    for (const std::uint32_t code : TraitsOf(kind->kind).successCodes)
      console.out("      - " + std::to_string(code));
  }
  // The launcher's own codes reach winget only where it ends with them.
  if (switches.empty() && !options.exitCode) return;
  console.out("    ExpectedReturnCodes:");
  for (const ExitCodeRow& row : kExitCodeTable)
    if (row.wingetResponse) {
      console.out("      - InstallerReturnCode: " + std::to_string(row.code));
      console.out(std::string("        ReturnResponse: ") + row.wingetResponse);
    }
}

}  // namespace

void RunWinget(const fs::path& exePath, const std::string& installerUrl, const Console& console) {
  InputFile exe(exePath);
  CheckLauncherStub(exe, "executable");
  const PeImage image = PeImage::Read(exe, "executable");
  if (!installerUrl.empty() && !installerUrl.starts_with("https://") &&
      !installerUrl.starts_with("http://"))
    Fail("--installer-url " + installerUrl + ": give the http or https address of the file");
  console.out("# The installer of " + ShowPath(exePath.filename()) +
              " for a winget installer "
              "manifest, as sfxpack reads it;");
  console.out(
      "# the manifest adds PackageIdentifier, PackageVersion, ManifestType and "
      "ManifestVersion.");
  console.out("Installers:");
  console.out("  - Architecture: " + Architecture(image.Machine()));
  console.out("    InstallerType: exe");
  if (installerUrl.empty())
    console.out("    # InstallerUrl: the address the file is published at (--installer-url)");
  else
    console.out("    InstallerUrl: " + YamlQuoted(installerUrl));
  console.out("    InstallerSha256: " + FileSha256(exe));
  const std::vector<ResourceItem> items = ReadResources(image, exe.Path(), exe, "executable");
  const LaunchOptions options = OptionsOf(exe, items);
  PrintLaunchOptions(options, KindOf(exe, items), console);
  // The manifest is still printed: the setup may be meant for another use as well.
  if (options.quietSwitches.empty())
    console.warn(
        "the executable has no quiet switch: winget runs an exe installer silently with the "
        "manifest's Silent switch, which it lacks (pack with --quiet-switch and "
        "--pass-arguments)");
  else if (!options.passArguments)
    console.warn(
        "the executable's quiet switch is not passed on (it was packed without "
        "--pass-arguments): winget's silent run makes the launcher quiet, but the setup program "
        "does not get the switch");
}

}  // namespace sfx::pack

// sfxpack info --winget: what a winget installer manifest says of a packed executable, read
// from the file itself: the architecture its stub runs as, the installer type (a program of
// its own, "exe") and the file's SHA-256, in the manifest's YAML.
#include "packer/base/error.h"
#include "packer/base/sha256.h"
#include "packer/commands/commands.h"
#include "packer/pe/pe_format.h"
#include "packer/pe/pe_image.h"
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
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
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
    console.out("    InstallerUrl: " + Quoted(installerUrl));
  console.out("    InstallerSha256: " + FileSha256(exe));
}

}  // namespace sfx::pack

// The kinds of setup program a setup can run silently without its user knowing their switches
// (NSIS, Inno Setup, WiX Burn, Windows Installer): what each understands and returns, and the
// kind of a run file told from the markers its format publishes, never from its name alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfx::pack {

enum class SetupKind { kNsis, kInno, kBurn, kMsi };

struct SetupKindTraits {
  SetupKind kind;
  std::string_view name;   // as --setup-kind takes it: "nsis"
  std::string_view title;  // as messages and info name it: "NSIS"
  // The switches of an unattended run: each one argument, as the launcher matches them.
  std::span<const std::string_view> quietSwitches;
  // winget's InstallerSwitches: what a deployment tool gives Setup.exe.
  std::string_view silent;
  std::string_view silentWithProgress;
  // Exit codes besides 0 that mean the setup succeeded (a restart is due or under way).
  std::span<const std::uint32_t> successCodes;
};

// Every kind, in the order messages list them.
std::span<const SetupKindTraits> SetupKinds();
const SetupKindTraits& TraitsOf(SetupKind kind);
// The kind --setup-kind names; nullptr for a name of none ("auto" included).
const SetupKindTraits* FindSetupKind(std::string_view name);
// "nsis, inno, burn, msi": the names --setup-kind takes besides auto.
std::string SetupKindNames();

// Whether a run file's name is a Windows Installer package's: it ends in ".msi" (letter case
// ignored), which the launcher starts through msiexec.
bool NamesWindowsInstallerPackage(std::string_view name);

struct SetupKindFinding {
  SetupKind kind;
  std::string evidence;  // how it was found: "NSIS first header at 0x00007e00"
};

// The kind of the run file at path, named name in the archive (whose ending matters only for a
// Windows Installer package). Fails with one line when the file is of no known kind (naming the
// kinds and the options to give instead) or is one of them but damaged.
SetupKindFinding DetectSetupKind(const std::filesystem::path& path, std::string_view name);

// RT_RCDATA, by name: the kind a setup was built for, read by sfxpack only (info, info --winget),
// never by the launcher, which needs nothing but the launch options the kind gave.
inline constexpr char16_t kResSetupKind[] = u"SFXSETUPKIND";

struct SetupKindRecord {
  SetupKind kind = SetupKind::kNsis;
  std::string found;  // the evidence, or the option that named the kind ("--setup-kind nsis")
  bool detected = false;
  // The quiet switches are the kind's own (no --quiet-switch was given).
  bool kindSwitches = false;
  bool operator==(const SetupKindRecord&) const = default;
};

// Lines of UTF-8, each a key, a tab and a value ("kind\tnsis"); a tab or line end in the
// evidence is written as a space.
std::vector<std::uint8_t> EncodeSetupKindRecord(const SetupKindRecord& record);
// Nothing when the bytes are not such lines, or name no kind.
std::optional<SetupKindRecord> DecodeSetupKindRecord(std::span<const std::uint8_t> bytes);

}  // namespace sfx::pack

// The launch options as the packer holds them: how a setup's launcher starts the setup program
// and ends. A launch option lives here whole on the packer's side: its declaration on build's
// command line, its checks (the rules between options too), its encoding into SFXOPTIONS
// (format/launch_options.h) once the setup's identity is known, its reading back, and its rows
// in what info and verify show. The other commands use this value and nothing of an option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/launch_options.h"
#include "packer/setup/setup_kind.h"
#include "packer/zip/place_check.h"

namespace CLI {
class App;
}

namespace sfx::pack {

struct LaunchOptions {
  std::optional<std::string> runArguments;  // UTF-8, given to the setup program every time
  bool passArguments = false;               // the launcher's own arguments go on after them
  bool exitCode = false;                    // the setup program's exit code, and the table's
  std::vector<std::string> quietSwitches;   // UTF-8; any of them as an argument: unattended
  bool progress = false;                    // a progress window while the archive is unpacked
  std::uint32_t progressDelayMs = kDefaultProgressDelayMs;
  // The window's title as a packed executable carries it (build takes the setup's product
  // name); none: the window shows the executable's name.
  std::optional<std::string> progressTitle;
  bool noElevate = false;  // the setup program started with "open": its manifest decides
  // The run file is a Windows Installer package, started through msiexec: build sets it
  // from the run file, never the command line.
  bool msiPackage = false;
  // The entries are unpacked straight from the payload: no archive file is written.
  bool noArchiveFile = false;
  // --setup-kind as given ("auto" or a kind's name): build applies it once it has the run
  // file (ApplySetupKind); never read back, SFXSETUPKIND records what it gave.
  std::optional<std::string> setupKind;

  // Whether any launch option is given: SFXOPTIONS is written only then.
  bool Given() const;
};

// What the launcher holds in memory of the archive's end while it unpacks without an archive
// file (its InflatedSource::kTailBytes, which a test compares), for the help.
inline constexpr std::size_t kNoArchiveFileTailBytes = 4 << 20;

// What build's command line collects of the launch options, before they are checked.
struct LaunchArguments {
  LaunchOptions options;
  std::string progressDelay;  // empty: not given
  // --no-unpack, a payload option some launch options mean nothing without: the record's
  // Unpack then ends every run by writing the archive file, starting nothing.
  bool noUnpack = false;
};

// Declares the launch options on build's command line, each bound into arguments; returns the
// names of the options that turn launch options on, for the help's footer.
std::vector<std::string> DeclareLaunchOptions(CLI::App& build, LaunchArguments& arguments);

// The launch options as given, each value checked as the launcher will read it and every rule
// between the options applied, here and nowhere else: a wrong combination is a UsageError, a
// value the launcher could not take a Failure (one line each). warn gets one line for each
// option that is taken but does nothing as given.
LaunchOptions CheckLaunchOptions(const LaunchArguments& arguments, const Warn& warn);

// What a setup kind gives, beneath what is given: its quiet switches where no --quiet-switch is
// given, --pass-arguments and --exit-code. Returns whether the switches are the kind's.
bool ApplySetupKind(LaunchOptions& options, const SetupKindTraits& kind);

// SFXOPTIONS's bytes for checked options; productName (the setup's ProductName, empty: none) is
// the progress window's title.
std::vector<std::uint8_t> EncodeLaunchOptions(const LaunchOptions& options,
                                              const std::string& productName);

// SFXOPTIONS read back as the launcher reads it: the options, or the damage that makes the
// launcher end the run.
struct ReadOptions {
  std::optional<LaunchOptions> options;  // none when damaged
  OptionsDamage damage = OptionsDamage::kNone;
};
ReadOptions ReadLaunchOptions(std::span<const std::uint8_t> bytes);

// One row of what the launch options are, for info's text and JSON forms alike.
struct OptionRow {
  enum class Kind {
    kNone,    // JSON null; text names what none means
    kFlag,    // yes or no
    kNumber,  // decimal
    kText,    // as it stands
    kList,    // texts, separated by a blank in the text form
    kGroup,   // an option with settings of its own: "yes", and the settings' rows
  };
  std::string name;  // lowerCamelCase: the JSON key; the text form's label is it capitalised
  Kind kind = Kind::kNone;
  bool flag = false;
  std::uint64_t number = 0;
  std::string text;               // kText; kNone: the text form's words for it
  std::vector<std::string> list;  // kList
  std::vector<OptionRow> group;   // kGroup
};

std::vector<OptionRow> DescribeLaunchOptions(const LaunchOptions& options);

}  // namespace sfx::pack

// The launch options (resource SFXOPTIONS): what sfxpack build was asked for beyond the setup
// record, such as parameters for the setup program, exit codes and the switches of a silent
// run. The packer writes the resource only when an option is given; the launcher reads it
// after the record. Defined once here for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/text.h"

namespace sfx {

constexpr char16_t kResOptions[] = u"SFXOPTIONS";

// Layout, integers little-endian, text UTF-16LE:
//   offset 0  u32 Version  kOptionsVersion
//   offset 4  u32 Size     the resource's whole length in bytes, this header included
//   offset 8  u32 Flags    kOption* bits; a bit this launcher does not know is damage
//   offset 12 fields to the end, each: u16 Tag, u16 Length, then Length bytes of value
// A text value is its units followed by one NUL unit, which ends the value exactly. A field
// of an unknown tag, a field that runs past the end, a text without its NUL or with a NUL
// before its end, and a second run-arguments field are all damage: nothing is ignored.
// A later option adds a flag bit or a tag here, and its reading in ParseLaunchOptions.
inline constexpr std::uint32_t kOptionsVersion = 1;
inline constexpr std::size_t kOptionsHeaderSize = 12;
inline constexpr std::size_t kOptionsMaxSize = 65536;
inline constexpr std::size_t kOptionsFieldHeaderSize = 4;

// The setup program gets the launcher's own command line after the run arguments.
inline constexpr std::uint32_t kOptionPassArguments = 0x1;
// The launcher ends with the setup program's exit code, and its own outcomes' codes.
inline constexpr std::uint32_t kOptionExitCode = 0x2;
// A progress window while the archive is written and unpacked (never in an unattended run).
inline constexpr std::uint32_t kOptionProgress = 0x4;
// The setup program is started with the verb "open", not "runas": its own manifest decides
// whether Windows asks for elevation.
inline constexpr std::uint32_t kOptionNoElevate = 0x8;
// The run file is a Windows Installer package: the launcher starts msiexec.exe from the system
// folder with /i and the package's full path, then the parameters.
inline constexpr std::uint32_t kOptionMsiPackage = 0x10;
// No archive file is written: the entries are unpacked straight from the payload, whose
// central directory is found and checked first, before anything is written.
inline constexpr std::uint32_t kOptionNoArchiveFile = 0x20;
inline constexpr std::uint32_t kOptionKnownFlags = kOptionPassArguments | kOptionExitCode |
                                                   kOptionProgress | kOptionNoElevate |
                                                   kOptionMsiPackage | kOptionNoArchiveFile;

// Text: parameters given to the setup program every time; at most one.
inline constexpr std::uint16_t kFieldRunArguments = 1;
// Text, not empty: an argument equal to it (letter case ignored) makes the run unattended.
inline constexpr std::uint16_t kFieldQuietSwitch = 2;
// Text, decimal digits without a leading zero (at most kProgressDelayDigits): how many
// milliseconds the work runs before the progress window shows. Given once with the window,
// never without it; kDefaultProgressDelayMs is what the packer writes unless told.
inline constexpr std::uint16_t kFieldProgressDelay = 3;
inline constexpr std::size_t kProgressDelayDigits = 9;
inline constexpr std::uint32_t kDefaultProgressDelayMs = 1000;
// Text, not empty, at most once, with the window only: the progress window's title (the
// setup's product name); without the field the window takes the executable's name.
inline constexpr std::uint16_t kFieldProgressTitle = 4;

struct LaunchOptions {
  std::uint32_t flags = 0;
  Text runArguments;
  // The quiet switches, each followed by one NUL unit (one string, not a list of them: the
  // launcher's code stays small).
  Text quietSwitches;
  std::uint32_t progressDelayMs = kDefaultProgressDelayMs;
  Text progressTitle;

  void AddQuietSwitch(const Text& token) {
    quietSwitches += token;
    quietSwitches += u'\0';
  }
  bool PassArguments() const { return (flags & kOptionPassArguments) != 0; }
  bool ExitCode() const { return (flags & kOptionExitCode) != 0; }
  bool Progress() const { return (flags & kOptionProgress) != 0; }
  bool NoElevate() const { return (flags & kOptionNoElevate) != 0; }
  bool MsiPackage() const { return (flags & kOptionMsiPackage) != 0; }
  bool NoArchiveFile() const { return (flags & kOptionNoArchiveFile) != 0; }
};

// What is wrong with an options resource; kNone when it was read whole.
enum class OptionsDamage {
  kNone,
  kShort,         // shorter than its header, or than the Size it states
  kLong,          // longer than the Size it states, or than kOptionsMaxSize
  kVersion,       // a Version other than kOptionsVersion
  kUnknownFlags,  // a flag bit this launcher does not know
  kField,         // a field that runs past the end, or of an unknown tag, or given twice
  kText,          // a text value without its NUL unit, with one inside, or empty
};

// Reads the resource's bytes into options, which are empty (as constructed); on damage they
// hold what came before it and are not to be used.
OptionsDamage ParseLaunchOptions(std::span<const std::uint8_t> bytes, LaunchOptions& options);

// The quiet switches one by one.
std::vector<Text> QuietSwitchList(const LaunchOptions& options);

// The resource's bytes for options (the packer's side); texts are written as they stand.
std::vector<std::uint8_t> EncodeLaunchOptions(const LaunchOptions& options);

}  // namespace sfx

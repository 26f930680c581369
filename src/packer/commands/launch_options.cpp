// The launch options on the packer's side, one option after another in each function: where a
// new option is declared, checked, encoded, read back and described.
#include "packer/commands/launch_options.h"

#include <CLI/CLI.hpp>

#include "format/utf.h"
#include "packer/base/error.h"
#include "packer/base/terminal_text.h"
#include "packer/commands/cli_adapt.h"
#include "packer/commands/help_text.h"

namespace sfx::pack {

namespace {

// The longest delay the launcher reads: kProgressDelayDigits decimal digits.
constexpr std::uint32_t MaxDelayMs() {
  std::uint32_t max = 0;
  for (std::size_t i = 0; i < kProgressDelayDigits; ++i) max = max * 10 + 9;
  return max;
}

// A text option as the launcher reads it: UTF-16 units without a NUL, short enough for a
// field's 16-bit length with its terminator.
Text CheckedText(const std::string& utf8, const std::string& what) {
  if (!IsValidUtf8(utf8)) Fail(what + " is not valid UTF-8");
  const Text units = Utf8ToUtf16(utf8);
  if (units.find(u'\0') != Text::npos) Fail(what + " holds a NUL");
  if (2 * (units.size() + 1) > 0xFFFF)
    Fail(what + " has " + std::to_string(units.size()) +
         " UTF-16 units; the launcher takes at most " + std::to_string(0xFFFF / 2 - 1));
  return units;
}

// The longest switch a winget manifest takes (InstallerSwitches' Silent), in characters.
constexpr std::size_t kMaxSwitchCharacters = 512;

std::size_t Characters(const std::string& utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// A quiet switch is compared with each of the launcher's arguments whole: one argument, which
// a deployment tool's manifest can hold.
void CheckQuietSwitch(const std::string& token) {
  if (token.empty()) Fail("--quiet-switch needs a switch, such as /S");
  CheckedText(token, "--quiet-switch");
  if (token.find_first_of(" \t\n\v\f\r") != std::string::npos)
    Fail("--quiet-switch \"" + token +
         "\" holds white space: the launcher compares it with one argument at a time, so a switch "
         "is one argument (give each as its own --quiet-switch)");
  if (const std::size_t n = Characters(token); n > kMaxSwitchCharacters)
    Fail("--quiet-switch has " + std::to_string(n) + " characters; a winget manifest takes a " +
         "switch of at most " + std::to_string(kMaxSwitchCharacters));
}

OptionRow Row(const std::string& name, OptionRow::Kind kind) {
  OptionRow row;
  row.name = name;
  row.kind = kind;
  return row;
}

OptionRow FlagRow(const std::string& name, bool value) {
  OptionRow row = Row(name, OptionRow::Kind::kFlag);
  row.flag = value;
  return row;
}

OptionRow TextRow(const std::string& name, const std::string& value) {
  OptionRow row = Row(name, OptionRow::Kind::kText);
  row.text = value;
  return row;
}

OptionRow NoneRow(const std::string& name, const std::string& meaning) {
  OptionRow row = Row(name, OptionRow::Kind::kNone);
  row.text = meaning;
  return row;
}

}  // namespace

bool LaunchOptions::Given() const {
  return runArguments || passArguments || exitCode || !quietSwitches.empty() || progress ||
         noElevate || msiPackage || setupKind || noArchiveFile;
}

std::vector<std::string> DeclareLaunchOptions(CLI::App& c, LaunchArguments& arguments) {
  LaunchOptions& o = arguments.options;
  c.add_option_function<std::string>(
       "--run-arguments", [&o](const std::string& text) { o.runArguments = text; },
       "parameters given to the setup program every time, as written\n"
       "(\"/S /norestart\")")
      ->type_name("TEXT");
  c.add_flag("--pass-arguments", o.passArguments,
             "the launcher's own command line after its program name goes\n"
             "to the setup program exactly as given, after --run-arguments\n"
             "(a first argument /test still selects test mode)")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  c.add_flag("--exit-code", o.exitCode,
             "the launcher ends with the setup program's exit code, and its\n"
             "own outcomes with the codes listed below")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  // A repeatable option takes one value an occurrence, as given: left to take more, CLI11
  // reads a value "[a,b]" as the list a, b (and "[x]" as x).
  c.add_option("--quiet-switch", o.quietSwitches,
               "an argument equal to SWITCH (letter case ignored) makes the run\n"
               "unattended: no box and no Explorer window, each message on the\n"
               "standard error handle, the exit codes below (repeatable)")
      ->type_name("SWITCH")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  c.add_flag("--progress", o.progress,
             "a progress window while the launcher writes and unpacks the\n"
             "archive, once that takes longer than --progress-delay: the\n"
             "product name (or the executable's), a bar and Cancel; never\n"
             "in an unattended run")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  c.add_option("--progress-delay", arguments.progressDelay,
               "milliseconds of work before the progress window shows\n"
               "(default " +
                   Decimal(kDefaultProgressDelayMs) + "; 0 shows it at once)")
      ->type_name("MS");
  c.add_option_function<std::string>(
       "--setup-kind", [&o](const std::string& kind) { o.setupKind = kind; },
       "the setup program's kind: auto (told from the run file) or\n"
       "one of " +
           SetupKindNames() +
           "; gives that kind's quiet switches\n"
           "(unless --quiet-switch is given), --pass-arguments and\n"
           "--exit-code, and its switches and success codes to\n"
           "info --winget")
      ->type_name("KIND")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  c.add_flag("--no-elevate", o.noElevate,
             "start the setup program with the verb \"open\", not \"runas\":\n"
             "its own manifest decides whether Windows asks for elevation\n"
             "(a per-user setup asks for none)")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  c.add_flag("--no-archive-file", o.noArchiveFile,
             "unpack the entries straight from the setup's payload: no\n"
             "archive file is written beside the setup, so each byte is\n"
             "written once; the payload is inflated twice (the archive's\n"
             "checks first, then the entries) and the archive's last " +
                 Decimal(kNoArchiveFileTailBytes >> 20) +
                 " MiB\n"
                 "are held in memory; with --deflate the second pass\n"
                 "inflates each entry once, the quickest way for a large setup")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  return {"--run-arguments", "--pass-arguments", "--exit-code",  "--quiet-switch",
          "--progress",      "--setup-kind",     "--no-elevate", "--no-archive-file"};
}

LaunchOptions CheckLaunchOptions(const LaunchArguments& arguments, const Warn& warn) {
  LaunchOptions o = arguments.options;
  if (!arguments.progressDelay.empty()) {
    if (!o.progress) throw UsageError{"--progress-delay without --progress"};
    o.progressDelayMs = RangeOption(arguments.progressDelay, 0, MaxDelayMs(), "--progress-delay",
                                    "a number of milliseconds");
  }
  if (o.runArguments) CheckedText(*o.runArguments, "--run-arguments");
  for (const std::string& token : o.quietSwitches) CheckQuietSwitch(token);
  if (o.setupKind && *o.setupKind != "auto" && !FindSetupKind(*o.setupKind))
    throw UsageError{"--setup-kind " + *o.setupKind + ": give auto or one of " + SetupKindNames()};
  // A kind's switches and codes speak for a setup program that is started: without one, a
  // deployment would count a run that installs nothing as a success.
  if (o.setupKind && arguments.noUnpack)
    throw UsageError{
        "build: --setup-kind is for a setup program that is started; --no-unpack "
        "starts none"};
  // Without unpacking the archive file is what the setup makes.
  if (o.noArchiveFile && arguments.noUnpack)
    throw UsageError{
        "build: --no-archive-file unpacks the entries without an archive file; --no-unpack "
        "writes only the archive file"};
  if (!o.quietSwitches.empty() && !o.passArguments && !o.setupKind)
    warn(
        "--quiet-switch without --pass-arguments: the switch makes the launcher quiet, but the "
        "setup program gets only --run-arguments");
  return o;
}

bool ApplySetupKind(LaunchOptions& o, const SetupKindTraits& kind) {
  o.passArguments = true;
  o.exitCode = true;
  if (!o.quietSwitches.empty()) return false;
  for (const std::string_view token : kind.quietSwitches) o.quietSwitches.emplace_back(token);
  return true;
}

std::vector<std::uint8_t> EncodeLaunchOptions(const LaunchOptions& o,
                                              const std::string& productName) {
  sfx::LaunchOptions options;
  if (o.passArguments) options.flags |= kOptionPassArguments;
  if (o.exitCode) options.flags |= kOptionExitCode;
  if (o.progress) options.flags |= kOptionProgress;
  if (o.noElevate) options.flags |= kOptionNoElevate;
  if (o.msiPackage) options.flags |= kOptionMsiPackage;
  if (o.noArchiveFile) options.flags |= kOptionNoArchiveFile;
  options.progressDelayMs = o.progressDelayMs;
  if (o.runArguments) options.runArguments = CheckedText(*o.runArguments, "--run-arguments");
  for (const std::string& token : o.quietSwitches)
    options.AddQuietSwitch(CheckedText(token, "--quiet-switch"));
  if (o.progress && !productName.empty())
    options.progressTitle = CheckedText(productName, "the ProductName");
  std::vector<std::uint8_t> bytes = sfx::EncodeLaunchOptions(options);
  if (bytes.size() > kOptionsMaxSize)
    Fail("the launch options take " + std::to_string(bytes.size()) +
         " bytes; the launcher reads at most " + std::to_string(kOptionsMaxSize));
  return bytes;
}

ReadOptions ReadLaunchOptions(std::span<const std::uint8_t> bytes) {
  sfx::LaunchOptions read;
  ReadOptions result;
  result.damage = ParseLaunchOptions(bytes, read);
  if (result.damage != OptionsDamage::kNone) return result;
  LaunchOptions& o = result.options.emplace();
  if (!read.runArguments.empty()) o.runArguments = Utf16ToUtf8(read.runArguments);
  o.passArguments = read.PassArguments();
  o.exitCode = read.ExitCode();
  for (const Text& token : QuietSwitchList(read)) o.quietSwitches.push_back(Utf16ToUtf8(token));
  o.progress = read.Progress();
  o.noElevate = read.NoElevate();
  o.msiPackage = read.MsiPackage();
  o.noArchiveFile = read.NoArchiveFile();
  o.progressDelayMs = read.progressDelayMs;
  if (!read.progressTitle.empty()) o.progressTitle = Utf16ToUtf8(read.progressTitle);
  return result;
}

std::vector<OptionRow> DescribeLaunchOptions(const LaunchOptions& o) {
  std::vector<OptionRow> rows;
  rows.push_back(TextRow("runArguments", o.runArguments.value_or("")));
  rows.push_back(FlagRow("passArguments", o.passArguments));
  rows.push_back(FlagRow("exitCode", o.exitCode));
  OptionRow switches = Row("quietSwitches", OptionRow::Kind::kList);
  switches.list = o.quietSwitches;
  rows.push_back(switches);
  if (!o.progress) {
    rows.push_back(NoneRow("progress", "no"));
  } else {
    OptionRow progress = Row("progress", OptionRow::Kind::kGroup);
    OptionRow delay = Row("delayMs", OptionRow::Kind::kNumber);
    delay.number = o.progressDelayMs;
    progress.group.push_back(delay);
    progress.group.push_back(o.progressTitle ? TextRow("title", *o.progressTitle)
                                             : NoneRow("title", "(the executable's name)"));
    rows.push_back(progress);
  }
  rows.push_back(FlagRow("noElevate", o.noElevate));
  rows.push_back(FlagRow("msiPackage", o.msiPackage));
  rows.push_back(FlagRow("noArchiveFile", o.noArchiveFile));
  return rows;
}

}  // namespace sfx::pack

// Whole runs of a Setup.exe that carries launch options, over the in-memory host: damaged and
// odd options resources each with their ending, the exit codes of every outcome, the setup
// program's parameters, and unattended runs that show nothing and write their text instead.
#include "format/launch_options.h"

#include <gtest/gtest.h>

#include <ostream>

#include "format/exit_codes.h"
#include "support/launcher_scenario.h"
#include "support/watchdog.h"
#include "support/zip_builder.h"

namespace sfx::test {
namespace {

// Runs the launcher from start to end with an options resource attached and checks its code,
// message boxes, started processes, Explorer calls, standard error text and leftover files. The
// helpers build option bytes by hand, wrong ones included, and OptionsRunTest installs them beside
// an archive holding setup.exe. Tables of rows drive most of the parameterised tests. Order
// matters within a test: install first, then adjust the command line, process script, resources or
// faults, and call Run last, because the run works on the host as it finds it.
const Text kSetup = u"D:\\Downloads\\Setup.0\\setup.exe";
const Text kStdError = u"C:\\stderr.txt";
// Kept without a caption, since the same text is expected in a box under "Error" and, in
// unattended runs, on standard error behind "Error: ".
constexpr char kCantExecute[] =
    "Can't execute D:\\Downloads\\Setup.0\\setup.exe, you can execute it yourself.";

// Writes the low byte first whatever the machine's own byte order: 0x1234 becomes 34 12.
void Put16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so the four bytes run from lowest to highest: 0x80000001 becomes 01 00
// 00 80.
void Put32(Bytes& bytes, std::uint32_t value) {
  Put16(bytes, static_cast<std::uint16_t>(value));
  Put16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// An options resource written by hand: a header (size 0 stands for the true size) and fields.
struct RawField {
  RawField(std::uint16_t t, std::u16string u, std::optional<std::uint16_t> l = std::nullopt)
      : tag(t), units(std::move(u)), length(l) {}
  // Not checked here, so a row can use a tag the reader does not know, such as 7.
  std::uint16_t tag;
  std::u16string units;                 // the value's UTF-16 units, terminator included or not
  std::optional<std::uint16_t> length;  // a lying length
};

// The total is known only after the fields are appended, so bytes 4 to 7 start as 0 and are filled
// in at the end. A size passed in is written as given, even if it is untrue. Without fields the
// result is 12 bytes: version, size and flags.
Bytes RawOptions(std::uint32_t version, std::uint32_t flags, const std::vector<RawField>& fields,
                 std::optional<std::uint32_t> size = std::nullopt) {
  Bytes bytes;
  Put32(bytes, version);
  Put32(bytes, 0);
  Put32(bytes, flags);
  for (const RawField& f : fields) {
    Put16(bytes, f.tag);
    // Lengths count bytes, not units: "/S" with its terminator is three units and gives 6.
    Put16(bytes, f.length.value_or(static_cast<std::uint16_t>(2 * f.units.size())));
    for (char16_t unit : f.units) Put16(bytes, unit);
  }
  const std::uint32_t stated = size.value_or(static_cast<std::uint32_t>(bytes.size()));
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(stated >> (8 * i));
  return bytes;
}

// Built by count because a u"\0" literal would convert to an empty string. Appending it puts a
// real terminator into a value.
const std::u16string kNul(1, u'\0');

class OptionsRunTest : public LauncherTest {
 protected:
  // The bytes go in untouched, so damaged options reach the launcher exactly as a row wrote them.
  // Tests that need another record or archive replace that resource after this call.
  void InstallSetup(const Bytes& options) {
    ZipBuilder zip;
    zip.File("setup.exe", "MZ setup");
    Install(MakeRecord(u"setup.exe"), zip.Bytes());
    host.SetResource(u"SFXOPTIONS", options);
    Watchdog(host, 3600000);
  }
  // Well-formed options take the same way in as damaged ones, once they are encoded.
  void InstallSetup(const LaunchOptions& options) { InstallSetup(EncodeLaunchOptions(options)); }
  std::string StdError() const { return host.ReadFileBytes(kStdError); }
  // What the setup program was started with; nullopt: no parameters at all.
  std::optional<Text> Parameters() const {
    // Any number of processes but one is recorded as a failure, and the test goes on. The check
    // for an empty list is then still needed, as started[0] would not exist; nullopt from that
    // case is told apart by the recorded failure.
    const auto started = host.Processes();
    if (started.size() != 1) ADD_FAILURE() << host.Dump();
    return started.empty() ? std::nullopt : started[0].parameters;
  }
};

// ---- Damaged and odd options resources ----

struct DamageRow {
  const char* name;
  Bytes options;
  OptionsDamage damage;  // what the reader finds; anything but kNone ends the run
};

std::ostream& operator<<(std::ostream& out, const DamageRow& row) { return out << row.name; }

std::vector<DamageRow> DamageRows() {
  const std::u16string quiet = u"/S" + kNul;
  Bytes shorter = RawOptions(1, 0, {});
  shorter.pop_back();
  Bytes longer = RawOptions(1, 0, {});
  longer.push_back(0);
  // As long as it says, and one byte longer than a launcher reads.
  Bytes huge = RawOptions(1, 0, {}, kOptionsMaxSize + 1);
  huge.resize(kOptionsMaxSize + 1);
  Bytes headerCut = RawOptions(1, 0, {}, 14);
  Put16(headerCut, kFieldQuietSwitch);
  using D = OptionsDamage;
  return {
      {"header_only", RawOptions(1, 0, {}), D::kNone},
      {"every_option",
       RawOptions(1, kOptionKnownFlags,
                  {{kFieldQuietSwitch, quiet},
                   {kFieldRunArguments, u"/a" + kNul},
                   {kFieldQuietSwitch, u"/quiet" + kNul},
                   {kFieldProgressDelay, u"1000" + kNul}}),
       D::kNone},
      {"empty_run_arguments", RawOptions(1, 0, {{kFieldRunArguments, kNul}}), D::kNone},
      {"shorter_than_header", shorter, D::kShort},
      {"shorter_than_stated", RawOptions(1, 0, {}, 16), D::kShort},
      {"stated_shorter_than_header", RawOptions(1, 0, {}, 8), D::kShort},
      {"longer_than_stated", longer, D::kLong},
      {"longer_than_the_launcher_reads", huge, D::kLong},
      {"version_0", RawOptions(0, 0, {}), D::kVersion},
      {"version_2", RawOptions(2, 0, {}), D::kVersion},
      {"unknown_option_bit", RawOptions(1, kOptionKnownFlags + 1, {}), D::kUnknownFlags},
      {"highest_option_bit", RawOptions(1, 0x80000000u | kOptionExitCode, {}), D::kUnknownFlags},
      {"unknown_field", RawOptions(1, 0, {{7, quiet}}), D::kField},
      {"field_past_the_end", RawOptions(1, 0, {{kFieldQuietSwitch, quiet, 40}}), D::kField},
      {"field_header_cut", headerCut, D::kField},
      {"run_arguments_twice",
       RawOptions(1, 0, {{kFieldRunArguments, u"/a" + kNul}, {kFieldRunArguments, u"/b" + kNul}}),
       D::kField},
      {"text_without_terminator", RawOptions(1, 0, {{kFieldRunArguments, u"/S"}}), D::kText},
      {"text_with_nul_inside", RawOptions(1, 0, {{kFieldRunArguments, u"/S" + kNul + u"x" + kNul}}),
       D::kText},
      {"odd_text_length", RawOptions(1, 0, {{kFieldRunArguments, u"/S" + kNul, 5}}), D::kText},
      {"empty_value", RawOptions(1, 0, {{kFieldQuietSwitch, u""}}), D::kText},
      {"empty_quiet_switch", RawOptions(1, 0, {{kFieldQuietSwitch, kNul}}), D::kText},
      {"progress_delay_and_title",
       RawOptions(1, kOptionProgress,
                  {{kFieldProgressDelay, u"0" + kNul}, {kFieldProgressTitle, u"Demo" + kNul}}),
       D::kNone},
      {"progress_delay_of_nine_digits",
       RawOptions(1, kOptionProgress, {{kFieldProgressDelay, u"999999999" + kNul}}), D::kNone},
      {"progress_delay_of_ten_digits",
       RawOptions(1, kOptionProgress, {{kFieldProgressDelay, u"1000000000" + kNul}}), D::kText},
      {"progress_delay_not_a_number",
       RawOptions(1, kOptionProgress, {{kFieldProgressDelay, u"12a" + kNul}}), D::kText},
      {"progress_delay_signed",
       RawOptions(1, kOptionProgress, {{kFieldProgressDelay, u"-1" + kNul}}), D::kText},
      {"progress_delay_empty", RawOptions(1, kOptionProgress, {{kFieldProgressDelay, kNul}}),
       D::kText},
      {"progress_delay_twice",
       RawOptions(1, kOptionProgress,
                  {{kFieldProgressDelay, u"1" + kNul}, {kFieldProgressDelay, u"2" + kNul}}),
       D::kField},
      {"progress_delay_with_a_leading_zero",
       RawOptions(1, kOptionProgress, {{kFieldProgressDelay, u"0100" + kNul}}), D::kText},
      {"progress_without_its_delay",
       RawOptions(1, kOptionProgress, {{kFieldProgressTitle, u"Demo" + kNul}}), D::kField},
      {"progress_delay_without_the_window", RawOptions(1, 0, {{kFieldProgressDelay, u"0" + kNul}}),
       D::kField},
      {"progress_title_without_the_window",
       RawOptions(1, kOptionPassArguments, {{kFieldProgressTitle, u"Demo" + kNul}}), D::kField},
      {"progress_title_empty", RawOptions(1, kOptionProgress, {{kFieldProgressTitle, kNul}}),
       D::kText},
      {"progress_title_twice",
       RawOptions(1, kOptionProgress,
                  {{kFieldProgressDelay, u"1" + kNul},
                   {kFieldProgressTitle, u"a" + kNul},
                   {kFieldProgressTitle, u"b" + kNul}}),
       D::kField},
  };
}

// Joins the launcher fixture with one row as parameter, so each row gets its own host.
class DamagedOptionsTest : public OptionsRunTest, public testing::WithParamInterface<DamageRow> {};

TEST_P(DamagedOptionsTest, EndsAsADamagedRecordDoes) {
  const DamageRow& row = GetParam();
  LaunchOptions read;
  EXPECT_EQ(ParseLaunchOptions(row.options, read), row.damage);
  InstallSetup(row.options);
  host.ScriptProcess(kSetup, ProcessScript::Runs(1000, 0, 0));
  // With every option the run file is a Windows Installer package, which msiexec starts.
  host.ScriptProcess(u"C:\\Windows\\system32\\msiexec.exe", ProcessScript::Runs(1000, 0, 0));

  const std::uint32_t code = Run();
  if (row.damage == OptionsDamage::kNone) {
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
    EXPECT_EQ(host.Processes().size(), 1u) << host.Dump();
    return;
  }
  EXPECT_EQ(code, kExitDamaged);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{BoxLine("Warning", 0x30, "SFX options are damaged.")});
  EXPECT_EQ(host.Processes().size(), 0u) << host.Dump();
  EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{}) << host.Dump();
}

INSTANTIATE_TEST_SUITE_P(Options, DamagedOptionsTest, testing::ValuesIn(DamageRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// What the packer writes, the launcher reads back field for field.
TEST(LaunchOptionsFormat, WhatIsWrittenIsReadBack) {
  LaunchOptions written;
  written.flags = kOptionPassArguments | kOptionExitCode;
  written.runArguments = u"/D=\"C:\\Program Files\\Grüße\" /S";
  written.AddQuietSwitch(u"/S");
  written.AddQuietSwitch(u"/VERYSILENT");
  LaunchOptions read;
  ASSERT_EQ(ParseLaunchOptions(EncodeLaunchOptions(written), read), OptionsDamage::kNone);
  EXPECT_EQ(read.flags, written.flags);
  EXPECT_EQ(read.runArguments, written.runArguments);
  EXPECT_EQ(QuietSwitchList(read), (std::vector<Text>{u"/S", u"/VERYSILENT"}));
  // The progress flag is not set, and a delay field without it would be refused. The encoder must
  // therefore have left the delay out, and the reader's default stands.
  EXPECT_EQ(read.progressDelayMs, kDefaultProgressDelayMs);

  // The list covers both ends of the range, 0 and the largest nine-digit value. The default is in
  // it because the reader refuses the progress option without a delay field, so the encoder has to
  // write even the default.
  for (const std::uint32_t delay : {0u, 250u, kDefaultProgressDelayMs, 999999999u}) {
    LaunchOptions progress;
    progress.flags = kOptionProgress;
    progress.progressDelayMs = delay;
    progress.progressTitle = u"Grüße Setup";
    // A new object for each turn keeps a value from the turn before from hiding a field that was
    // not read.
    LaunchOptions back;
    ASSERT_EQ(ParseLaunchOptions(EncodeLaunchOptions(progress), back), OptionsDamage::kNone);
    EXPECT_EQ(back.flags, kOptionProgress);
    EXPECT_EQ(back.progressDelayMs, delay);
    EXPECT_EQ(back.progressTitle, progress.progressTitle);
  }
}

// Where no one can see, a damaged resource shows no box either: its text goes to the
// standard error handle, and the code says what happened.
TEST_F(OptionsRunTest, DamagedOptionsWithoutAVisibleWindowStationWriteTheirText) {
  InstallSetup(RawOptions(3, 0, {}));
  // Without the visible flag the run counts as unattended, even though these options are damaged
  // and could not name a quiet switch.
  host.SetWindowStationFlags(0);
  host.SetStdError(kStdError);

  EXPECT_EQ(Run(), kExitDamaged);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  // The box's caption becomes a prefix, and the line ends with a carriage return and line feed.
  EXPECT_EQ(StdError(), "Warning: SFX options are damaged.\r\n");
}

// A record the launcher refuses ends with the damaged file's code once options ask for codes.
TEST_F(OptionsRunTest, DamagedRecordEndsWithTheDamagedCode) {
  LaunchOptions options;
  // The options themselves are sound here. Their flag is what makes the refused record end with a
  // code.
  options.flags = kOptionExitCode;
  InstallSetup(options);
  TSfxRecord record = MakeRecord(u"setup.exe");
  record.Version = 257;
  // Replaces the good record that InstallSetup put in, so this has to come after it.
  host.SetResource(u"SFXRECORD", RecordBytes(record));

  EXPECT_EQ(Run(), kExitDamaged);
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         BoxLine("Warning", 0x30, "SFX record has incorrect version.")});
}

// ---- Exit codes ----

class SetupCodeTest : public OptionsRunTest, public testing::WithParamInterface<std::uint32_t> {};

// The parameter is scripted as the setup program's exit code and must be what the launcher itself
// returns, with no box even for a failing code.
TEST_P(SetupCodeTest, TheSetupProgramsCodeComesBackUnchanged) {
  LaunchOptions options;
  options.flags = kOptionExitCode;
  InstallSetup(options);
  host.ScriptProcess(kSetup, ProcessScript::Runs(3000, 100, GetParam()));

  EXPECT_EQ(Run(), GetParam());
  EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
  // The extraction folder is gone for every code in the list, so cleaning up does not depend on
  // the setup program's success.
  EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{}) << host.Dump();
}

// The values from 0x80000000 up would show a code that is clamped or taken for a negative error on
// its way, and 0xFFFFFFFF one that is used as a mark for "no code".
INSTANTIATE_TEST_SUITE_P(Options, SetupCodeTest,
                         testing::Values(0u, 1u, 1602u, 1603u, 1618u, 1641u, 3010u, 0x80000000u,
                                         0xC0000005u, 0xFFFFFFFFu));

struct OutcomeRow {
  const char* name;
  // Called after the options, archive and command line are in place, so it can script the process,
  // arm a fault or replace a resource.
  std::function<void(MemoryHost&)> arrange;
  // Added directly behind the quoted program path, so a row that gives an argument must begin with
  // a blank.
  const char* commandLine;
  std::uint32_t code;
  const char* caption;  // the box of the outcome; null: none
};

std::ostream& operator<<(std::ostream& out, const OutcomeRow& row) { return out << row.name; }

std::vector<OutcomeRow> OutcomeRows() {
  // A box and a code are separate matters: an unreadable exit code ends in kExitFailure without a
  // box, and so do the failed test-mode rows with their own code. A refused start by cancellation
  // is also told apart from other refusals. The test switch appears in both cases of letters and
  // must work in both.
  return {
      {"refused_elevation",
       [](MemoryHost& h) { h.ScriptProcess(kSetup, ProcessScript::Refuse(win::kErrorCancelled)); },
       "", kExitCancelled, "Error"},
      {"no_association",
       [](MemoryHost& h) {
         h.ScriptProcess(kSetup, ProcessScript::Refuse(win::kErrorNoAssociation, 31));
       },
       "", kExitFailure, "Error"},
      {"disk_full", [](MemoryHost& h) { h.DiskFullAfter(8); }, "", kExitDiskFull, "Error"},
      {"archive_cannot_be_created",
       [](MemoryHost& h) {
         // Matching the end of the path catches the archive file in whichever folder the run tries
         // to create it, so falling back to another folder cannot help. Setup.exe does not match.
         h.FailWhen(
             HostOp::kCreateFile, [](const Text& p) { return p.ends_with(u"Setup"); },
             win::kErrorAccessDenied);
       },
       "", kExitFailure, "Error"},
      {"exit_code_unreadable",
       [](MemoryHost& h) { h.FailCall(HostOp::kGetExitCodeProcess, 1, win::kErrorAccessDenied); },
       "", kExitFailure, nullptr},
      {"test_mode_all_there", [](MemoryHost&) {}, " /test", kExitSuccess, nullptr},
      {"test_mode_run_file_missing",
       [](MemoryHost& h) {
         // The record still names setup.exe, but the archive that takes the old one's place does
         // not contain it.
         ZipBuilder zip;
         zip.File("other.exe", "MZ");
         h.SetResource(u"SFXZIPDATA", ZlibCompress(zip.Bytes()));
       },
       " /TEST", kExitTestFailed, nullptr},
      {"test_mode_run_file_only_a_folder",
       [](MemoryHost& h) {
         // A folder entry with the run file's name must not pass for the file.
         ZipBuilder zip;
         zip.Folder("setup.exe/");
         h.SetResource(u"SFXZIPDATA", ZlibCompress(zip.Bytes()));
       },
       " /test", kExitTestFailed, nullptr},
  };
}

class OutcomeCodeTest : public OptionsRunTest, public testing::WithParamInterface<OutcomeRow> {};

TEST_P(OutcomeCodeTest, EachOwnOutcomeHasItsCode) {
  const OutcomeRow& row = GetParam();
  LaunchOptions options;
  options.flags = kOptionExitCode;
  InstallSetup(options);
  host.SetCommandLine(u"\"D:\\Downloads\\Setup.exe\"" + Widen(row.commandLine));
  // Comes last before the run, so that a row's own resources replace those InstallSetup has put
  // in.
  row.arrange(host);

  EXPECT_EQ(Run(), row.code) << host.Dump();
  const auto boxes = host.MessageBoxes();
  if (row.caption == nullptr) {
    EXPECT_EQ(boxes.size(), 0u) << host.Dump();
  } else {
    // The count is asserted, not just expected, because the next line reads the first box.
    ASSERT_EQ(boxes.size(), 1u) << host.Dump();
    EXPECT_EQ(Narrow(boxes[0].caption), row.caption);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, OutcomeCodeTest, testing::ValuesIn(OutcomeRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the exit-code option an attended run ends with 0 whatever happened, as every run
// without options does.
TEST_F(OptionsRunTest, WithoutTheExitCodeOptionAttendedRunsEndWithZero) {
  LaunchOptions options;
  options.runArguments = u"/S";
  InstallSetup(options);
  // With the exit-code option this same refusal ends in kExitCancelled, as the refused_elevation
  // row shows; here only the box tells of it.
  host.ScriptProcess(kSetup, ProcessScript::Refuse(win::kErrorCancelled));

  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{BoxLine("Error", 0x10, kCantExecute)});
  // Explorer opens the extraction folder, so the user can start the program there as the message
  // suggests.
  EXPECT_EQ(Explores(), std::vector<std::string>{"explore D:\\Downloads\\Setup.0\\"});
}

// ---- The setup program's parameters ----

struct ParametersRow {
  const char* name;
  const char* runArguments;  // null: not given
  bool pass;
  const char16_t* commandLine;
  // The optional keeps "started without parameters" distinct from an empty string; blanks alone
  // after the program name give the former.
  std::optional<Text> parameters;
};

std::ostream& operator<<(std::ostream& out, const ParametersRow& row) { return out << row.name; }

// Passing copies the command line behind the program name. Only the blanks before the first
// argument are dropped; quotes, double blanks, backslashes and a trailing blank stay. A name that
// opens with a quote ends at the next quote, so "D:\Downloads\Setup".exe /S passes on .exe /S,
// while an unquoted name ends at the first blank or tab. Run arguments come first, joined to the
// passed ones by one blank.
const ParametersRow kParametersRows[] = {
    {"nothing_to_pass", nullptr, true, u"\"D:\\Downloads\\Setup.exe\"", std::nullopt},
    {"blanks_only_after_the_name", nullptr, true, u"\"D:\\Downloads\\Setup.exe\"  \t",
     std::nullopt},
    {"run_arguments_alone", "/S /norestart", false, u"\"D:\\Downloads\\Setup.exe\" /x",
     u"/S /norestart"},
    {"passed_as_written", nullptr, true,
     u"\"D:\\Downloads\\Setup.exe\"   /D=\"C:\\Program Files\\A\"  \"\" x\\\\\\\" y ",
     u"/D=\"C:\\Program Files\\A\"  \"\" x\\\\\\\" y "},
    {"run_arguments_then_passed", "/quiet", true, u"\"D:\\Downloads\\Setup.exe\" /norestart",
     u"/quiet /norestart"},
    {"unquoted_program_name", nullptr, true, u"D:\\Downloads\\Setup.exe\t/S", u"/S"},
    {"name_quoted_in_part", nullptr, true, u"\"D:\\Downloads\\Setup\".exe /S", u".exe /S"},
    {"non_ascii", nullptr, true, u"Setup.exe /DIR=C:\\Programme\\Grüße\\日本",
     u"/DIR=C:\\Programme\\Grüße\\日本"},
};

class ParametersTest : public OptionsRunTest, public testing::WithParamInterface<ParametersRow> {};

TEST_P(ParametersTest, TheSetupProgramGetsTheArgumentsAsGiven) {
  const ParametersRow& row = GetParam();
  LaunchOptions options;
  // Without this flag the launcher's own arguments stay out, as in the row where /x is given but
  // only the run arguments arrive.
  if (row.pass) options.flags |= kOptionPassArguments;
  if (row.runArguments) options.runArguments = Widen(row.runArguments);
  InstallSetup(options);
  host.SetCommandLine(row.commandLine);

  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Parameters(), row.parameters);
}

INSTANTIATE_TEST_SUITE_P(Options, ParametersTest, testing::ValuesIn(kParametersRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Unattended runs ----

struct QuietRow {
  const char* name;
  const char16_t* commandLine;
  // Zero makes the run unattended by itself, without any quiet switch on the command line.
  std::uint32_t windowStationFlags;
  bool unattended;
};

std::ostream& operator<<(std::ostream& out, const QuietRow& row) { return out << row.name; }

// The test declares /S and /VERYSILENT as quiet switches. An argument has to match one as a whole,
// ignoring case and surrounding quotes, so /S=1 and /SS do not count. The first word is the
// program name and is not searched, which is why a lone /S leaves the run attended.
const QuietRow kQuietRows[] = {
    {"switch_given", u"Setup.exe /S", win::kWsfVisible, true},
    {"switch_in_other_case", u"Setup.exe /norestart /verysilent", win::kWsfVisible, true},
    {"switch_quoted", u"Setup.exe \"/S\"", win::kWsfVisible, true},
    {"switch_as_the_program_name_only", u"/S", win::kWsfVisible, false},
    {"switch_part_of_an_argument", u"Setup.exe /S=1 /SS", win::kWsfVisible, false},
    {"no_switch", u"Setup.exe /norestart", win::kWsfVisible, false},
    {"invisible_window_station", u"Setup.exe", 0, true},
};

class QuietRunTest : public OptionsRunTest, public testing::WithParamInterface<QuietRow> {};

TEST_P(QuietRunTest, UnattendedRunsShowNothingAndWriteTheBoxesText) {
  const QuietRow& row = GetParam();
  LaunchOptions options;
  options.AddQuietSwitch(u"/S");
  options.AddQuietSwitch(u"/VERYSILENT");
  InstallSetup(options);
  host.SetCommandLine(row.commandLine);
  host.SetWindowStationFlags(row.windowStationFlags);
  host.SetStdError(kStdError);
  // The start is refused in every row, because this ending shows both a box and Explorer when
  // attended, so their absence in the other rows means something.
  host.ScriptProcess(kSetup, ProcessScript::Refuse(win::kErrorCancelled));

  const std::uint32_t code = Run();
  if (!row.unattended) {
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(host.ShellExecuteExes().size(), 1u);
    EXPECT_EQ(host.ShellExecuteExes()[0].fMask, win::kSeeMaskNoCloseProcess);
    EXPECT_EQ(Boxes(), std::vector<std::string>{BoxLine("Error", 0x10, kCantExecute)});
    EXPECT_EQ(Explores().size(), 1u);
    EXPECT_EQ(StdError(), "");
    return;
  }
  // The options do not ask for exit codes, yet the unattended run returns one, since no one is
  // there to see a box.
  EXPECT_EQ(code, kExitCancelled);
  // Nor may the shell show a box of its own.
  ASSERT_EQ(host.ShellExecuteExes().size(), 1u);
  EXPECT_EQ(host.ShellExecuteExes()[0].fMask, win::kSeeMaskNoCloseProcess | win::kSeeMaskFlagNoUi);
  EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
  EXPECT_EQ(Explores(), std::vector<std::string>{}) << host.Dump();
  EXPECT_EQ(StdError(), std::string("Error: ") + kCantExecute + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Options, QuietRunTest, testing::ValuesIn(kQuietRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Unattended, the endings that open Explorer for the user open nothing, and the run ends as
// the record asked; with no standard error handle nothing is written anywhere.
TEST_F(OptionsRunTest, UnattendedEndingsWithoutARunFileOpenNoExplorer) {
  LaunchOptions options;
  options.AddQuietSwitch(u"/S");
  ZipBuilder zip;
  zip.File("readme.txt", "read me");
  // The empty run file leaves nothing to start, the case that would otherwise end by opening the
  // folder in Explorer.
  Install(MakeRecord(u"", true, true), zip.Bytes());
  host.SetResource(u"SFXOPTIONS", EncodeLaunchOptions(options));
  // The option was declared as /S, so this relies on the comparison ignoring case.
  host.SetCommandLine(u"Setup.exe /s");

  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(Explores(), std::vector<std::string>{});
  // The extracted files stay, as they are the result of a run that starts nothing.
  EXPECT_EQ(FilesUnder(kExeFolder),
            (std::vector<std::string>{"Setup.0\\", "Setup.0\\readme.txt", "Setup.exe"}));
}

// The catch-all's failure, unattended, keeps its message for the standard error handle.
TEST_F(OptionsRunTest, UnattendedFailureWritesTheFailuresMessage) {
  LaunchOptions options;
  options.AddQuietSwitch(u"/S");
  InstallSetup(options);
  host.SetCommandLine(u"Setup.exe /S");
  host.SetStdError(kStdError);
  // Fails the creation of the unpacked archive beside Setup.exe, so the run ends before any setup
  // program could be started.
  host.FailPath(HostOp::kCreateFile, u"D:\\Downloads\\Setup", win::kErrorAccessDenied);

  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  const std::string text = StdError();
  // Only the beginning and the line end are compared, because the reason between them is the
  // host's own text for the error.
  EXPECT_TRUE(text.starts_with("Error: Cannot create file \"D:\\Downloads\\Setup\". ")) << text;
  EXPECT_TRUE(text.ends_with("\r\n")) << text;
}

}  // namespace
}  // namespace sfx::test

// The command line of sfxpack over CLI11: each command is a subcommand whose options are
// bound where they are declared, so an option is added in one place (its declaration in
// that command's Add* function, with its help text). Help comes from the same declarations.
#include "packer/commands/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "format/exit_codes.h"
#include "format/sfx_record.h"
#include "format/zip_format.h"
#include "packer/base/error.h"
#include "packer/base/terminal_text.h"
#include "packer/pe/pe_format.h"
#include "packer/zip/place_check.h"
#include "packer/zip/zip_writer.h"

#ifndef SFX_VERSION
#error "SFX_VERSION must be defined by the build (the project's version)"
#endif

namespace sfx::pack {

namespace {

// Thrown for a mistake in the command line, while Failure stands for work that went wrong. RunCli
// turns the first into kExitUsage and the second into kExitFailed. It is not a std::exception, so
// it needs its own catch, and it passes through the handlers for CLI11's errors when an option's
// callback throws it.
struct UsageError {
  std::string message;
};

// What runs once the command line of a command has been parsed.
using Runner = std::function<int()>;

// app belongs to the root parser and is merely pointed to here; run holds the command's state and
// is called after the whole command line has been accepted.
struct Command {
  CLI::App* app;
  Runner run;
};

// Copied into each command's runner, but the console is held by pointer and has to outlive the
// parser.
struct Context {
  fs::path selfPath;
  const Console* console;
};

// The callback keeps a reference to target, so the target must stay at the same address until
// parsing is over; the commands keep theirs in a shared state on the heap for that reason.
CLI::Option* PathOption(CLI::App& app, const std::string& name, fs::path& target,
                        const std::string& help) {
  // A UTF-8 argument, converted as such (std::filesystem would read it in the ANSI code page
  // on Windows).
  return app
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = PathFromUtf8(value); }, help)
      ->type_name("FILE");
}

CLI::Option* OptionalPathOption(CLI::App& app, const std::string& name,
                                std::optional<fs::path>& target, const std::string& help) {
  // The target stays empty unless the option is used, which lets later checks ask whether it was
  // given. The conversion from UTF-8 is the same as in PathOption.
  return app
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = PathFromUtf8(value); }, help)
      ->type_name("FILE");
}

CLI::Option* Flag(CLI::App& app, const std::string& name, bool& target, const std::string& help) {
  // The policy makes a repeated flag an error and not a silent repeat; ParseErrorText puts that
  // error into plainer words.
  return app.add_flag(name, target, help)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

// The exit-code table, one line a code, from the table the launcher uses.
std::string ExitCodeTableText() {
  std::string text;
  for (const ExitCodeRow& row : kExitCodeTable) {
    std::string code = "  " + Decimal(row.code);
    // Pads the code to a column of eight, so code 0 becomes two spaces, the digit and five spaces.
    // A code of up to five digits keeps a gap before its meaning; one of more than six would be
    // cut.
    code.resize(8, ' ');
    text += code + row.meaning + "\n";
  }
  // Drops the last line break, since callers add their own. This relies on the table having at
  // least one row.
  text.pop_back();
  return text;
}

// What build refuses and warns of, each limit the one its check uses.
std::string BuildFooter() {
  // Line breaks in the raw strings are shown as they stand, so the text is wrapped by hand.
  // Numbers are spliced in from the constants, and a changed limit changes the help with it; the
  // shift by 30 turns bytes into whole GiB. A closing parenthesis directly followed by a double
  // quote would end a literal early.
  return R"(Entries from a folder are sorted by name; their times are the files' (local time) or, when
SOURCE_DATE_EPOCH is set, that time (UTC) for all; read-only carries over from a missing
owner write permission, hidden is set for names starting with '.'.
Refused, with no output written: ZIP64 archives, more than )" +
         Decimal(zip::kMaxEntries) + R"( entries, an archive over
)" + Decimal(kMaxArchiveSize) +
         R"( bytes, names the launcher rejects, two entries that land on one path on Windows
(an entry's Unicode Path field decides where it lands; '/' and '\' both separate folders;
letter case is ignored for all of Unicode), a file where another entry needs a folder, a
run file that is not in the archive or is longer than )" +
         Decimal(kRecordTextMaxWritten) + R"( UTF-16 units, a stub that is not
a launcher, an --out that is not a regular file or a new name (or is the stub or the
input), and an image too large for the stub (a 32-bit stub loads less than )" +
         Decimal(pe::kMaxImageSizePe32 >> 30) + R"( GiB: use --x64).
Warned of: names Windows will read as code page 437 (not ASCII, neither flagged UTF-8 nor
carried by a Unicode Path field), and every entry whose full path passes )" +
         Decimal(kMaxPathUnits) + R"( characters
when the executable runs from a download folder: C:\Users\ + a user name of )" +
         Decimal(kLongestUserName) + R"(
characters + \Downloads\ + the executable's name + .0\ + the entry's path.
Also refused: an --icon that is damaged or no icon, a version of more than four numbers (or
one over 65535), and a --resources file that would replace the stub's manifest, the
launcher's own resources, a version given by options or a group icon before --icon's.
A --run program that is a damaged PE image is warned of, and lends no identity.
sfxpack info says where each field of the identity came from.

Launch options (--run-arguments, --pass-arguments, --exit-code, --quiet-switch,
--progress) are off by default; a setup built without them ends with exit code 0, shows
every message in a box and no window of its own.
A run is unattended when an argument equals a --quiet-switch, or when the launcher has no
visible window station (a service, a deployment agent): then it shows no box and opens no
Explorer window, writes "Caption: message" (UTF-8) to its standard error handle when it has
one, and ends with these codes, as --exit-code does in every run:
)" + ExitCodeTableText() +
         R"(

Example, a setup with its product's identity, signed afterwards:
  sfxpack build --x64 --run setup.exe --out Setup.exe --icon app.ico \
    --file-version 2.4.1.0 --product-name "Demo App" --company-name "Demo Co" \
    --legal-copyright "(c) 2026 Demo Co" --version-string Build=1234 \
    --resources extra.res setup-folder
  osslsigncode sign -pkcs12 cert.pfx -pass "$PASS" -in Setup.exe -out Setup-signed.exe
  sfxpack info Setup-signed.exe)";
}

// What build's command line collects before the options are checked together.
struct BuildState {
  // Options that need no conversion write straight into this member. The rest are collected beside
  // it and carried over by RunBuildCommand.
  BuildOptions o;
  // The two "no" flags are the reverse of the fields they end up in, and the two stub flags are
  // kept apart so that giving both can be noticed.
  bool noUnpack = false, deflate = false, x86 = false, x64 = false, noInheritIdentity = false;
  // Kept as text so that a given 0 differs from nothing given, and so that RangeOption and not
  // CLI11 decides what counts as a number.
  std::string level, jobs, progressDelay;  // empty: not given
};

// The upper end --jobs accepts; the default, the number of usable cores, does not pass through
// this check.
inline constexpr unsigned kMaxJobs = 256;

// A number option within [low, high], in the one number syntax of every number option.
unsigned RangeOption(const std::string& text, unsigned low, unsigned high,
                     const std::string& option, const std::string& what) {
  // A text that is no number gives no value, and the lower end is tested here. "--jobs 0" parses
  // but is below 1, so it is refused with "--jobs 0: give a number from 1 to 256".
  const std::optional<std::uint32_t> value = NumberOptionValue(text, high);
  if (!value || *value < low)
    throw UsageError{option + " " + text + ": give " + what + " from " + Decimal(low) + " to " +
                     Decimal(high)};
  return *value;
}

// These options say what is packed, where it goes and how it is compressed. Those that relate to
// each other are not compared here, because options may come in any order; that waits for
// RunBuildCommand.
void AddPayloadOptions(CLI::App& c, BuildState& s) {
  PathOption(c, "INPUT", s.o.input, "a folder, or a .zip archive carried as it is")
      ->required()
      ->type_name("");
  PathOption(c, "--out", s.o.out, "the executable to write (replaced only once it is complete)")
      ->required();
  // Bound as text and not as a path, since it names an entry inside the archive and is compared
  // with entry names, not looked up on disk.
  c.add_option("--run", s.o.runFile,
               "the setup program to start after unpacking, named as the\n"
               "archive names it, with '/' between folders (bin/setup.exe);\n"
               "without it nothing is started")
      ->type_name("NAME");
  Flag(c, "--no-unpack", s.noUnpack,
       "do not unpack: the launcher only writes the archive file\nand opens its folder");
  Flag(c, "--unpack-without-run-file", s.o.unpackWithoutRunFile,
       "unpack into a folder even when no --run is given");
  Flag(c, "--deflate", s.deflate,
       "compress each entry (deflate); by default entries are stored\n"
       "and the whole archive is compressed as one zlib stream");
  c.add_option("--level", s.level,
               "the deflate level, " + Decimal(kMinDeflateLevel) + " (fastest) to " +
                   Decimal(kMaxDeflateLevel) +
                   " (smallest, the default),\n"
                   "of the zlib stream and of --deflate's entries")
      ->type_name("N");
  c.add_option("--jobs", s.jobs,
               "the threads that compress (default: the cores sfxpack may\n"
               "use); the output is the same byte for byte whatever the number")
      ->type_name("N");
}

// The three ways to name a stub exclude each other, which RunBuildCommand enforces; with none of
// them the x86 stub is searched for.
void AddStubOptions(CLI::App& c, BuildState& s) {
  Flag(c, "--x86", s.x86,
       "the x86 launcher stub (the default): launcher-x86.exe, looked\n"
       "for next to sfxpack, then in ../share/sfxpack, then in a build\n"
       "tree's ../../x86/src");
  Flag(c, "--x64", s.x64, "the x64 launcher stub, found the same way");
  OptionalPathOption(c, "--stub", s.o.stub, "a given launcher stub instead");
}

std::string Hex4(std::uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  // Takes the four bits at a time from the top, so leading zeros are kept: 0x0409 gives 0, 4, 0, 9
  // and the text "0x0409".
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

void AddVersionOptions(CLI::App& c, BuildState& s) {
  // A reference into the shared state. The callbacks below capture it, so they depend on that
  // state staying alive, as AddBuild arranges.
  VersionOptions& v = s.o.version;
  c.add_option("--file-version", v.fileVersion,
               "version information: the file version, up to four numbers\n"
               "(1.2.3.4); any version option replaces the stub's version\n"
               "resource with one of this setup's own")
      ->type_name("N.N.N.N");
  c.add_option("--product-version", v.productVersion,
               "the product version (each of the two defaults to the other)")
      ->type_name("N.N.N.N");
  for (const VersionStringKey& key : kVersionStringKeys) {
    // Keys without an option of their own are skipped; the rest of the table yields one option
    // each, so a new key with an option appears on the command line without a change here.
    if (!key.option) continue;
    // Copied into a string so that the callback owns the name it stores beside the value.
    const std::string name = key.key;
    c.add_option_function<std::string>(
         key.option, [&v, name](const std::string& value) { v.strings.emplace_back(name, value); },
         VersionStringHelp(key))
        ->type_name("TEXT");
  }
  // The repeatable options take one value an occurrence, as given: left to take more, CLI11
  // reads a value "[a,b]" as the list a, b (and "[x]" as x).
  c.add_option_function<std::vector<std::string>>(
       "--version-string",
       [&v](const std::vector<std::string>& values) {
         for (const std::string& text : values) {
           // Split at the first equals sign, so the value may hold more of them: "Build=a=b" gives
           // the key Build and the value a=b. Without any, the UsageError leaves the parser and
           // reaches RunCli.
           const std::size_t eq = text.find('=');
           if (eq == std::string::npos)
             throw UsageError{"--version-string " + text + ": give KEY=VALUE"};
           v.strings.emplace_back(text.substr(0, eq), text.substr(eq + 1));
         }
       },
       "any other version string, KEY=VALUE (repeatable)")
      ->type_name("KEY=VALUE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  c.add_option("--version-language", v.language,
               "the version strings' language (default " + Hex4(kDefaultVersionLanguage) + ")")
      ->type_name("LANGID");
  c.add_option("--version-codepage", v.codePage,
               "their code page (default " + Decimal(kDefaultVersionCodePage) + ", UTF-16)")
      ->type_name("CP");
}

// How the launcher starts the setup program and ends: off by default, each written into the
// launch options only when given.
void AddLaunchOptions(CLI::App& c, BuildState& s) {
  // Set through a callback because the target is optional: untouched, it tells LaunchOptionsFrom
  // that there are no fixed arguments to store.
  c.add_option_function<std::string>(
       "--run-arguments", [&s](const std::string& text) { s.o.runArguments = text; },
       "parameters given to the setup program every time, as written\n"
       "(\"/S /norestart\")")
      ->type_name("TEXT");
  Flag(c, "--pass-arguments", s.o.passArguments,
       "the launcher's own command line after its program name goes\n"
       "to the setup program exactly as given, after --run-arguments\n"
       "(a first argument /test still selects test mode)");
  Flag(c, "--exit-code", s.o.exitCode,
       "the launcher ends with the setup program's exit code, and its\n"
       "own outcomes with the codes listed below");
  // Every occurrence adds one switch to the list, and each is checked when the launch options are
  // encoded.
  c.add_option("--quiet-switch", s.o.quietSwitches,
               "an argument equal to SWITCH (letter case ignored) makes the run\n"
               "unattended: no box and no Explorer window, each message on the\n"
               "standard error handle, the exit codes below (repeatable)")
      ->type_name("SWITCH")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  Flag(c, "--progress", s.o.progress,
       "a progress window while the launcher writes and unpacks the\n"
       "archive, once that takes longer than --progress-delay: the\n"
       "product name (or the executable's), a bar and Cancel; never\n"
       "in an unattended run");
  // Collected as text, because "0" is a real choice here and must not look like an option that was
  // left out.
  c.add_option("--progress-delay", s.progressDelay,
               "milliseconds of work before the progress window shows\n"
               "(default " +
                   Decimal(kDefaultProgressDelayMs) + "; 0 shows it at once)")
      ->type_name("MS");
}

void AddIdentityOptions(CLI::App& c, BuildState& s) {
  OptionalPathOption(c, "--icon", s.o.icon,
                     "the executable's icon, an .ico file: each of its images\n"
                     "becomes an RT_ICON (PNG images carried as they are), the\n"
                     "stub's icon is replaced")
      ->type_name("FILE.ico");
  AddVersionOptions(c, s);
  OptionalPathOption(c, "--resources", s.o.resources,
                     "a compiled resource file (windres -O res, rc) whose resources\n"
                     "the executable carries too; one that would replace the\n"
                     "stub's manifest or the launcher's own resources is refused")
      ->type_name("FILE.res");
  Flag(c, "--no-inherit-identity", s.noInheritIdentity,
       "keep the stub's icon and version information where no option\n"
       "gives them; by default a --run program that is a PE image\n"
       "lends its icon group and version information (with the\n"
       "FileDescription \"PRODUCT Setup\" and the OriginalFilename of\n"
       "--out), each field an option or the .res gives left to it");
}

int RunBuildCommand(const BuildState& s, const Context& context) {
  // The booleans add up as numbers: --x86 with --x64 gives 2 and is refused, one alone gives 1,
  // and none gives 0, which leaves the default.
  if (s.x86 + s.x64 + s.o.stub.has_value() > 1)
    throw UsageError{"give only one of --x86, --x64 and --stub"};
  // The parsed state is const and stays as it was; the conversions work on this copy.
  BuildOptions o = s.o;
  o.unpack = !s.noUnpack;
  o.inheritIdentity = !s.noInheritIdentity;
  o.method = s.deflate ? EntryMethod::kDeflated : EntryMethod::kStored;
  if (!s.level.empty())
    o.level = static_cast<int>(
        RangeOption(s.level, kMinDeflateLevel, kMaxDeflateLevel, "--level", "a level"));
  if (!s.jobs.empty()) o.jobs = RangeOption(s.jobs, 1, kMaxJobs, "--jobs", "a number");
  if (!s.progressDelay.empty()) {
    // Refused because the delay would have no effect. Testing it here, after parsing, lets the two
    // options come in either order.
    if (!o.progress) throw UsageError{"--progress-delay without --progress"};
    // The upper end fits easily in the 32 bits RangeOption returns, and 0 is allowed so that the
    // window can show at once.
    o.progressDelayMs =
        RangeOption(s.progressDelay, 0, 999999999, "--progress-delay", "a number of milliseconds");
  }
  // A plain --x86 needs no test of its own, being the default. With --stub the value is not used
  // to find the stub, as RunBuild takes the given file.
  o.arch = s.x64 ? StubArch::kX64 : StubArch::kX86;
  // The environment is read here and not in RunBuild, which therefore gets all its settings
  // through the options.
  o.sourceDateEpoch = SourceDateEpochFrom(std::getenv("SOURCE_DATE_EPOCH"));
  o.selfPath = context.selfPath;
  RunBuild(o, *context.console);
  return kExitOk;
}

Command AddBuild(CLI::App& root, const Context& context) {
  CLI::App& c = *root.add_subcommand(
      "build", "make a setup executable from INPUT, a folder or an existing .zip archive");
  c.footer(BuildFooter());
  // Shared because the option callbacks hold bare references into it while the runner holds a
  // counted copy. That copy, kept in the parser's command list, is what keeps the references valid
  // after this function returns.
  auto s = std::make_shared<BuildState>();
  AddPayloadOptions(c, *s);
  AddStubOptions(c, *s);
  AddLaunchOptions(c, *s);
  AddIdentityOptions(c, *s);
  // The context is copied as well, since the caller's object is gone by the time the runner is
  // called.
  return {&c, [s, context] { return RunBuildCommand(*s, context); }};
}

Command AddAttach(CLI::App& root, const Context& context) {
  CLI::App& c = *root.add_subcommand(
      "attach",
      "a test and diagnostic command: put FILE as SFXRECORD and FILE as SFXZIPDATA into a\n"
      "copy of STUB, byte for byte and unchecked (records of any size, payloads that lie)");
  // Local to this command, yet it lives on in the runner returned below, which shares its
  // ownership with s.
  struct State {
    AttachOptions o;
    // Leaving a resource out has to be asked for, so a forgotten --record is an error and not a
    // silent omission.
    bool noRecord = false, noZipData = false;
  };
  auto s = std::make_shared<State>();
  PathOption(c, "--stub", s->o.stub, "the stub to copy")->required();
  OptionalPathOption(c, "--record", s->o.record, "the SFXRECORD resource");
  Flag(c, "--no-record", s->noRecord, "leave SFXRECORD out");
  OptionalPathOption(c, "--zipdata", s->o.zipData, "the SFXZIPDATA resource");
  Flag(c, "--no-zipdata", s->noZipData, "leave SFXZIPDATA out");
  PathOption(c, "--out", s->o.out, "the executable to write")->required();
  return {&c, [s, context] {
            // Equal means wrong: with neither option both sides are false, with both they are
            // true, and each case is refused. Just one of the two makes them differ and passes.
            if (s->o.record.has_value() == s->noRecord)
              throw UsageError{"give one of --record FILE and --no-record"};
            if (s->o.zipData.has_value() == s->noZipData)
              throw UsageError{"give one of --zipdata FILE and --no-zipdata"};
            RunAttach(s->o, *context.console);
            return kExitOk;
          }};
}

Command AddInfo(CLI::App& root, const Context& context) {
  CLI::App& c = *root.add_subcommand(
      "info",
      "print a packed executable's stub format, setup record and its archive's listing, each\n"
      "entry by the path it lands at (its stored name beside it where that differs)");
  struct State {
    fs::path exe;
    bool json = false, winget = false;
    // Empty stands for not given. An empty value on the command line does not get this far, as
    // RefuseEmptyValues stops it before the runner is called.
    std::string installerUrl;
  };
  auto s = std::make_shared<State>();
  PathOption(c, "FILE.EXE", s->exe, "the packed executable")->required()->type_name("");
  Flag(c, "--json", s->json, "the same as one JSON object, for scripts");
  Flag(c, "--winget", s->winget,
       "instead, the installer section of a winget manifest (YAML):\n"
       "its architecture, type, SHA-256, switches and return codes");
  c.add_option("--installer-url", s->installerUrl,
               "with --winget: the https address Setup.exe is published at")
      ->type_name("URL");
  return {&c, [s, context] {
            if (s->json && s->winget) throw UsageError{"give only one of --json and --winget"};
            // Given without --winget the address would be ignored, so it is refused.
            if (!s->winget && !s->installerUrl.empty())
              throw UsageError{"--installer-url belongs to --winget"};
            // JSON and the manifest may hold line breaks of their own and get the console as it
            // is. The plain listing goes through LinePerCall, so a line break in an entry's name
            // cannot pass for a further line of output.
            if (s->winget)
              RunWinget(s->exe, s->installerUrl, *context.console);
            else
              RunInfo(s->exe, s->json, s->json ? *context.console : LinePerCall(*context.console));
            return kExitOk;
          }};
}

Command AddVerify(CLI::App& root, const Context& context) {
  CLI::App& c = *root.add_subcommand(
      "verify",
      "check a packed executable: the launcher's mark, both resources, record size and\n"
      "version, the stream inflating to ArchiveSize, every entry's CRC-32, where entries\n"
      "land, and the run file; exit 1 and name each problem when anything is off; warn as\n"
      "build does");
  struct State {
    fs::path exe;
    bool json = false;
  };
  auto s = std::make_shared<State>();
  PathOption(c, "FILE.EXE", s->exe, "the packed executable")->required()->type_name("");
  Flag(c, "--json", s->json, "the result, its problems and what info --json shows, as JSON");
  return {&c, [s, context] {
            // The same split as in info: plain text has its line breaks escaped within each call,
            // JSON keeps them.
            const Console console = s->json ? *context.console : LinePerCall(*context.console);
            // Problems found in the executable come back as false and give kExitFailed; a file
            // that cannot be examined raises a failure, which RunCli turns into the same code.
            return RunVerify(s->exe, s->json, console) ? kExitOk : kExitFailed;
          }};
}

// The whole parser: sfxpack's own options and its commands, each with what it runs.
struct Parser {
  // Declared first because the commands point into it. The version is joined to the literals
  // beside it, so SFX_VERSION has to be defined with its quotes.
  CLI::App app{"sfxpack " SFX_VERSION
               ": packs a folder or a .zip archive into one setup executable",
               "sfxpack"};
  std::vector<Command> commands;
  // Kept out of the command list since it has no runner: RunCli answers it directly, and
  // ParsedCommand does not report it.
  CLI::App* help = nullptr;
  std::string helpTopic;

  explicit Parser(const Context& context) {
    // CLI11 reads "/x" as an option on Windows by default; here it is a path, as on Linux.
    app.allow_windows_style_options(false);  // before the commands, which inherit it
    app.set_version_flag("--version", std::string("sfxpack ") + SFX_VERSION);
    // Zero is allowed so that a missing command reaches RunCli, which words the error itself; the
    // second number permits one command in a run.
    app.require_subcommand(0, 1);
    app.allow_extras();  // unknown options and commands are named by Unrecognised
    app.get_formatter()->column_width(32);
    // The order here is the order in which the commands appear in the help and in FullHelp.
    for (auto add : {AddBuild, AddAttach, AddInfo, AddVerify}) {
      commands.push_back(add(app, context));
      // Leftover arguments are collected on the command instead of raising CLI11's error, so
      // Unrecognised can name them and suggest a close option. It also means that a successful
      // parse may still have leftovers to refuse.
      commands.back().app->allow_extras();
    }
    help = app.add_subcommand("help", "print the help of COMMAND, or of all of them");
    help->add_option("COMMAND", helpTopic, "a command")->type_name("");
    // After the commands, which would each inherit it and repeat it under their own help.
    app.footer(
        "Run 'sfxpack help COMMAND' or 'sfxpack COMMAND --help' for one command's help.\n"
        "Progress goes to stderr when it is a terminal. Exit codes: 0 success, 1 failure,\n"
        "2 usage.\n\n"
        "Exit codes of a setup built with --exit-code, or run unattended (--quiet-switch, or\n"
        "no visible window station; 'sfxpack help build' says more):\n" +
        ExitCodeTableText());
  }

  // Knows help besides the commands with a runner, so "help help" works. An unknown name gives
  // null, which callers have to test.
  CLI::App* CommandNamed(const std::string& name) const {
    for (const Command& c : commands)
      if (c.app->get_name() == name) return c.app;
    return name == "help" ? help : nullptr;
  }

  // The overview followed by every command's help (of a parser that has parsed nothing:
  // CLI11 shows the chosen command's help in place of the overview once one is parsed).
  std::string FullHelp() const {
    // Null selects the overview of the whole program.
    std::string text = HelpOf(nullptr);
    // A heading line per command over its help, the lines above its first blank one indented:
    // help2man makes that a sub-section of the man page.
    for (const Command& c : commands) {
      // The first line has no line break before it for the loop to find, so its two spaces are put
      // in here.
      std::string help = "  " + HelpOf(c.app);
      // Each step looks at one line break and stops where another follows it, which is the first
      // blank line. After a break at 10 the spaces land at 11 and 12, so the search resumes at 13,
      // that is at + 3.
      for (std::size_t at = help.find('\n'); at != std::string::npos && help[at + 1] != '\n';
           at = help.find('\n', at + 3))
        help.insert(at + 1, "  ");
      text += "\n\n" + c.app->get_name() + ":\n" + help;
    }
    return text;
  }

  std::string HelpOf(const CLI::App* command) const {
    // The program name is passed along so that a command's usage line reads "sfxpack build" and
    // not just "build". Line breaks at the end are then cut, as callers supply their own spacing.
    std::string text = command ? command->help("sfxpack") : app.help();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
};

// Levenshtein distance, for the suggestion after an unknown option or command.
std::size_t Distance(const std::string& a, const std::string& b) {
  // One row stands in for the full table: before round i, row[j] is the distance between the first
  // i - 1 bytes of a and the first j bytes of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the value up and to the left, which writing row[0] or row[j] is about to overwrite.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      // The cheapest of dropping a byte of a, adding one of b, or replacing one, the last being
      // free when the two are equal. "--otu" against "--out" comes to 2, as a swap counts as two
      // changes.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// " (did you mean X?)" for the closest candidate when it is close enough to be a slip, else
// the pointer to the help.
std::string Suggestion(const std::string& given, const std::vector<std::string>& candidates,
                       const std::string& help) {
  const std::string* best = nullptr;
  std::size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    const std::size_t d = Distance(given, c);
    // The strict comparison keeps the first candidate when two are equally near.
    if (!best || d < bestDistance) best = &c, bestDistance = d;
  }
  // A slip may be up to two changes, or half the candidate's length if that is more: 2 for
  // "--out", 8 for the sixteen characters of "--progress-delay". Beyond that, or with no
  // candidates, the help is named instead of a poor guess.
  if (!best || bestDistance > std::max<std::size_t>(2, best->size() / 2))
    return " (see " + help + ")";
  return " (did you mean " + *best + "?)";
}

std::vector<std::string> LongOptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  // CLI11 keeps long names without their dashes, which are put back so that they compare with what
  // was typed. Positional arguments have no long name and do not appear.
  for (const CLI::Option* option : app.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

// The first argument nobody took, named with the closest known one; empty when none.
std::string Unrecognised(const Parser& parser, const CLI::App* command) {
  const CLI::App& at = command ? *command : parser.app;
  const std::string where = command ? command->get_name() + ": " : "";
  // Leftovers can sit on the root or on the command, depending on which of them gave up on the
  // argument.
  std::vector<std::string> left = parser.app.remaining();
  if (command) {
    const std::vector<std::string> more = command->remaining();
    // The command's own leftovers go first, so they are the ones reported when both have some.
    left.insert(left.begin(), more.begin(), more.end());
  }
  for (const std::string& arg : left) {
    if (arg == "--") continue;
    // A lone "-" is no option and is handled as an ordinary argument.
    if (arg.size() > 1 && arg[0] == '-') {
      // Cut before the equals sign, so that a long value does not count as typing errors when the
      // closest name is sought.
      const std::string name = arg.substr(0, arg.find('='));
      return where + "unknown option " + name +
             Suggestion(name, LongOptionNames(at),
                        command ? "sfxpack help " + command->get_name() : "sfxpack --help");
    }
    // Before any command has been recognised, a bare word can only have been meant as one, so
    // command names are the candidates and help is added by hand.
    if (!command) {
      std::vector<std::string> names{"help"};
      for (const Command& c : parser.commands) names.push_back(c.app->get_name());
      return "unknown command " + arg + Suggestion(arg, names, "sfxpack --help");
    }
    return where + "unexpected argument " + arg;
  }
  return "";
}

// An empty value is a value left unset by mistake (an unset variable in a CI script), never a
// choice: "--file-version $VERSION" with VERSION unset must not pack the stub's identity.
bool TakesValue(const CLI::Option& option) { return option.get_items_expected_min() > 0; }

// Returned and not thrown, so that the check before parsing and the one after it use the same
// words and the throw stays visible in each.
UsageError EmptyValue(const CLI::App& command, const CLI::Option& option) {
  return {command.get_name() + ": " + option.get_name() +
          " is given an empty value; give one, or leave the option out"};
}

// Works on a command that has been parsed and catches a separate empty argument, as in --icon "".
// The form "--icon=" is already refused by RefuseMissingValues.
void RefuseEmptyValues(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (!TakesValue(*option) || option->count() == 0) continue;
    // A repeatable option may have several values, and one empty value among them is enough to
    // refuse it.
    for (const std::string& value : option->results())
      if (value.empty()) throw EmptyValue(command, *option);
  }
}

// "build --icon --run setup.exe": the option that lacks its value is named, where the parser
// would take the next option for it and report some later argument as unexpected.
void RefuseMissingValues(const Parser& parser, const std::vector<std::string>& args) {
  // Null until the first word that names a command. What comes before it is skipped, because
  // option names can be looked up only once the command is known.
  const CLI::App* command = nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After a bare "--" the rest is not read as options, so nothing there can lack a value.
    if (arg == "--") return;
    if (!command) {
      command = parser.CommandNamed(arg);
      continue;
    }
    if (!arg.starts_with("--")) continue;
    const std::size_t eq = arg.find('=');
    // Without an equals sign the whole argument is the name. An unknown option gives null and is
    // passed over, to be named after parsing with a suggestion.
    const CLI::Option* option = command->get_option_no_throw(arg.substr(0, eq));
    if (!option || !TakesValue(*option)) continue;
    // "--name=" gives an empty value, which the parser would take as none and look further.
    if (eq == arg.size() - 1) throw EmptyValue(*command, *option);
    // The form "--name=value" carries its value with it, so the next argument does not matter.
    if (eq != std::string::npos) continue;
    if (i + 1 == args.size()) return;  // the parser names a value missing at the end
    const std::string next = args[i + 1].substr(0, args[i + 1].find('='));
    // Just a known option or --help counts as a missing value. With "--run-arguments --silent" the
    // second word is no option of build, so this check lets it through and the parser decides.
    if (next.starts_with("--") && (next == "--help" || command->get_option_no_throw(next)))
      throw UsageError{command->get_name() + ": " + arg + " needs a value, but " + next +
                       " follows it"};
  }
}

// The parser's own words for an option given more than once.
std::string ParseErrorText(const CLI::ParseError& e) {
  // Depends on CLI11's wording: "--out: At Most 1 required but received 2" becomes "--out is given
  // 2 times; give it once". Any message without the marker is returned as it came.
  const std::string what = e.what();
  const std::string marker = ": At Most 1 required but received ";
  const std::size_t at = what.find(marker);
  if (at == std::string::npos) return what;
  return what.substr(0, at) + " is given " + what.substr(at + marker.size()) +
         " times; give it once";
}

// Null means no command or the help command, so RunCli has to look at help before it complains
// that there is none.
const CLI::App* ParsedCommand(const Parser& parser) {
  for (const Command& c : parser.commands)
    if (c.app->parsed()) return c.app;
  return nullptr;
}

}  // namespace

// The output function is copied, so the result does not depend on the console passed in. Warnings
// are handed on unchanged, because TerminalConsole already keeps each to one line.
Console LinePerCall(const Console& console) {
  return {[out = console.out](const std::string& line) { out(EscapeForTerminal(line, false)); },
          console.warn};
}

// Both functions refer to the terminal passed in, which has to outlive the console returned.
Console TerminalConsole(const Console& terminal) {
  // Names, paths and version strings come from files and arguments: none may carry an escape
  // sequence to the terminal.
  return {[&terminal](const std::string& text) { terminal.out(EscapeForTerminal(text, true)); },
          // A warning or a refusal is one line, whatever the name from a file it quotes.
          [&terminal](const std::string& text) { terminal.warn(EscapeForTerminal(text, false)); }};
}

std::string HelpText() {
  // Has no output functions, which is enough because no command is run through this parser.
  const Console quiet;
  // A fresh parser, since FullHelp needs one that has not parsed anything; RunCli calls this
  // function for the same reason instead of asking its own parser.
  const Parser parser(Context{fs::path(), &quiet});
  return parser.FullHelp();
}

// Looks for missing values, parses, reports what nobody recognised, answers help, refuses empty
// values and then runs the command. Each check assumes that the earlier ones have passed, so their
// order decides which error a user sees. All three kinds of error end as one warning line and an
// exit code here.
int RunCli(const std::vector<std::string>& args, const fs::path& selfPath,
           const Console& terminal) {
  // Declared before the parser, whose runners keep a pointer to it.
  const Console console = TerminalConsole(terminal);
  Parser parser(Context{selfPath, &console});
  try {
    // Has to come before parsing: afterwards the swallowed option would already have been taken as
    // the value.
    RefuseMissingValues(parser, args);
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them so
    try {
      // Help and version requests arrive as exceptions derived from ParseError, so their handlers
      // must stand before the general one, or they would be reported as usage errors.
      parser.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      // For "build --help" this finds build and shows its help; for a bare --help it is null and
      // the whole text is shown.
      const CLI::App* command = ParsedCommand(parser);
      console.out(command ? parser.HelpOf(command) : HelpText());
      return kExitOk;
    } catch (const CLI::CallForVersion& version) {
      console.out(version.what());
      return kExitOk;
    } catch (const CLI::ParseError& e) {
      // An unknown option explains a missing one better than the missing one does.
      const std::string unknown = Unrecognised(parser, ParsedCommand(parser));
      // Thrown inside a handler, it leaves the inner try altogether and is caught by the
      // UsageError handler at the end.
      if (!unknown.empty()) throw UsageError{unknown};
      const CLI::App* command = ParsedCommand(parser);
      throw UsageError{(command ? command->get_name() + ": " : "") + ParseErrorText(e) +
                       (command ? " (see sfxpack help " + command->get_name() + ")" : "")};
    }
    const CLI::App* command = ParsedCommand(parser);
    // Extras are allowed in the parser, so a misspelt option does not make parsing fail; without
    // this test the command would run as if the option had not been written.
    if (const std::string unknown = Unrecognised(parser, command); !unknown.empty())
      throw UsageError{unknown};
    // Answered before the test for a missing command, since command is null here too.
    if (parser.help->parsed()) {
      if (parser.helpTopic.empty()) {
        console.out(HelpText());
        return kExitOk;
      }
      const CLI::App* topic = parser.CommandNamed(parser.helpTopic);
      if (!topic)
        throw UsageError{"help: unknown command " + parser.helpTopic + " (try sfxpack --help)"};
      console.out(parser.HelpOf(topic));
      return kExitOk;
    }
    if (!command) throw UsageError{"no command given (try sfxpack --help)"};
    // Done after help has been dealt with and before the runner, so no work starts with a value
    // that was left empty.
    RefuseEmptyValues(*command);
    // The runner is found by comparing pointers; command came from this same list, so one of them
    // matches.
    for (const Command& c : parser.commands)
      if (c.app == command) return c.run();
    throw UsageError{"no command given (try sfxpack --help)"};
  } catch (const UsageError& e) {
    // The user can correct this kind of error by changing the command line, hence an exit code of
    // its own.
    console.warn("sfxpack: " + e.message);
    return kExitUsage;
  } catch (const Failure& f) {
    console.warn("sfxpack: " + MessageOf(f));
    return kExitFailed;
  } catch (const std::exception& e) {
    // Takes what is neither a usage error nor a Failure, such as an exception from
    // std::filesystem, so that it too ends in a message and an exit code.
    console.warn(std::string("sfxpack: ") + e.what());
    return kExitFailed;
  }
}

std::string Version() { return SFX_VERSION; }

}  // namespace sfx::pack

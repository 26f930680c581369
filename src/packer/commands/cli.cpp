// The command line of sfxpack over CLI11: each command is a subcommand whose options are
// bound where they are declared, so an option is added in one place (its declaration in
// that command's Add* function, with its help text). Help comes from the same declarations.
#include "packer/commands/cli.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>

#include "format/sfx_record.h"
#include "format/utf.h"
#include "packer/base/error.h"
#include "packer/base/terminal_text.h"
#include "packer/commands/cli_adapt.h"
#include "packer/commands/help_text.h"
#include "packer/zip/zip_writer.h"

#ifndef SFX_VERSION
#error "SFX_VERSION must be defined by the build (the project's version)"
#endif

namespace sfx::pack {

namespace {

// What runs once the command line of a command has been parsed.
using Runner = std::function<int()>;

// The app belongs to the root CLI::App that add_subcommand was called on, so a Command is usable
// only while its Parser lives. The runner holds its own share of the state the options write into.
struct Command {
  CLI::App* app;
  Runner run;
};

// Runners keep a copy of this, but the console is a borrowed pointer: the Console must outlive the
// Parser and any run. RunCli and HelpText therefore both declare theirs first.
struct Context {
  fs::path selfPath;
  const Console* console;
};

// The target is held by reference and written during parsing, so it must still exist then. A name
// without dashes declares a positional argument. The option is returned so that callers can chain
// required() or put another type name in place of FILE.
CLI::Option* PathOption(CLI::App& app, const std::string& name, fs::path& target,
                        const std::string& help) {
  // A UTF-8 argument, converted as such (std::filesystem would read it in the ANSI code page
  // on Windows).
  return app
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = PathFromUtf8(value); }, help)
      ->type_name("FILE");
}

// The target stays empty unless the option is given. RunBuildCommand and attach rely on
// has_value() to tell a path that was given from none.
CLI::Option* OptionalPathOption(CLI::App& app, const std::string& name,
                                std::optional<fs::path>& target, const std::string& help) {
  return app
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = PathFromUtf8(value); }, help)
      ->type_name("FILE");
}

// With the Throw policy a flag given twice is a parse error instead of being quietly accepted.
CLI::Option* Flag(CLI::App& app, const std::string& name, bool& target, const std::string& help) {
  return app.add_flag(name, target, help)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// What build's command line collects before the options are checked together.
struct BuildState {
  // Many options write straight into this. Fields that depend on several options, such as the
  // entry method or the stub's architecture, are filled in by RunBuildCommand.
  BuildOptions o;
  LaunchArguments launch;
  bool noUnpack = false;
  bool deflate = false;
  bool x86 = false;
  bool x64 = false;
  bool noInheritIdentity = false;
  // Kept as text so that an absent option stays distinguishable from a number; RunBuildCommand
  // turns it into one with RangeOption.
  std::string level;  // empty: not given
  std::string jobs;   // empty: not given
};

// The upper limit RunBuildCommand passes to RangeOption for --jobs; the lower one is 1, so 0 is no
// way to ask for the default. Leaving the option out is.
inline constexpr unsigned kMaxJobs = 256;

// The options are bound to fields of s, which must stay at the same address until parsing is over;
// AddBuild keeps it on the heap for that.
void AddPayloadOptions(CLI::App& c, BuildState& s) {
  PathOption(c, "INPUT", s.o.payload.input, "a folder, or a .zip archive carried as it is")
      ->required()
      ->type_name("");
  PathOption(c, "-o,--out,--output", s.o.out,
             "the executable to write (replaced only once it is complete)")
      ->required();
  // Not marked required(), because whether it is needed depends on --no-unpack and
  // --unpack-without-run-file. RunBuildCommand makes that check once all three are known.
  c.add_option("--run", s.o.payload.runFile,
               "the setup program to start after unpacking, named as the\n"
               "archive names it, with '/' between folders (bin/setup.exe);\n"
               "needed unless --no-unpack or --unpack-without-run-file says\n"
               "that no program is meant")
      ->type_name("NAME");
  Flag(c, "--no-unpack", s.noUnpack,
       "do not unpack: the launcher only writes the archive file\nand opens its folder");
  Flag(c, "--unpack-without-run-file", s.o.payload.unpackWithoutRunFile,
       "without --run: unpack into a folder and open it, starting\nnothing");
  c.add_option("--archive-name", s.o.payload.archiveName,
               "the archive's name in the setup record (default: the name\n"
               "of --out with .zip, or the input .zip's); the launcher never\n"
               "reads it")
      ->type_name("NAME");
  Flag(c, "--deflate", s.deflate,
       "compress each entry (deflate); by default entries are stored\n"
       "and the whole archive is compressed as one zlib stream");
  // The limits in the help are the constants RunBuildCommand checks against, so the two cannot
  // drift apart.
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

// These three exclude one another. RunBuildCommand checks that, since the parser itself accepts
// any mix of them.
void AddStubOptions(CLI::App& c, BuildState& s) {
  Flag(c, "--x86", s.x86,
       "the x86 launcher stub (the default): launcher-x86.exe, looked\n"
       "for next to sfxpack, then in ../share/sfxpack, then in a build\n"
       "tree's ../../x86/src");
  Flag(c, "--x64", s.x64, "the x64 launcher stub, found the same way");
  OptionalPathOption(c, "--stub", s.o.stub.file, "a given launcher stub instead");
}

// Takes four bits at a time from the top and keeps leading zeros: 0x4E4 gives the digits 0, 4, E,
// 4 at shifts 12, 8, 4, 0, so the text is "0x04E4".
std::string Hex4(std::uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

void AddVersionOptions(CLI::App& c, BuildState& s) {
  // The lambdas below capture v by reference, which binds them to the field inside BuildState and
  // not to this local name, so they remain valid after the function returns.
  VersionOptions& v = s.o.identity.version;
  c.add_option("--file-version", v.fileVersion,
               "version information: the file version, up to four numbers\n"
               "(1.2.3.4); any version option replaces the stub's version\n"
               "resource with one of this setup's own")
      ->type_name("N.N.N.N");
  c.add_option("--product-version", v.productVersion,
               "the product version (each of the two defaults to the other)")
      ->type_name("N.N.N.N");
  for (const VersionStringKey& key : kVersionStringKeys) {
    // A key without an option of its own gets no declaration here; it can still be set through
    // --version-string.
    if (!key.option) continue;
    const std::string name = key.key;
    // Values are appended as pairs, so a key given both here and with --version-string is in the
    // list twice.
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
           // Splits at the first '=', so the value may hold more of them: "Comments=a=b" gives the
           // key Comments and the value a=b, and "Comments=" gives an empty value. The UsageError
           // for text without '=' passes out through CLI11's parse to RunCli's outer handler.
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

// The icon and the resource file replace the general FILE label that OptionalPathOption sets with
// a more exact one; the later type_name call wins.
void AddIdentityOptions(CLI::App& c, BuildState& s) {
  OptionalPathOption(c, "--icon", s.o.identity.icon,
                     "the executable's icon, an .ico file: each of its images\n"
                     "becomes an RT_ICON (PNG images carried as they are), the\n"
                     "stub's icon is replaced")
      ->type_name("FILE.ico");
  AddVersionOptions(c, s);
  OptionalPathOption(c, "--resources", s.o.identity.resources,
                     "a compiled resource file (windres -O res, rc) whose resources\n"
                     "the executable carries too; one that would replace the\n"
                     "stub's manifest or the launcher's own resources is refused")
      ->type_name("FILE.res");
  Flag(c, "--no-inherit-identity", s.noInheritIdentity,
       "take nothing from the --run program; by default one that is\n"
       "a PE image lends its icon group and version information\n"
       "(with the FileDescription \"PRODUCT Setup\" and the\n"
       "OriginalFilename of --out), each field an option or the .res\n"
       "gives left to it. Where nothing gives a version, the setup\n"
       "has its own: ProductName and OriginalFilename from --out");
}

// Turns the collected state into BuildOptions and refuses bad combinations before RunBuild starts
// any work. A refusal is a UsageError, which RunCli reports with the usage exit code.
int RunBuildCommand(const BuildState& s, const Context& context) {
  // The bools add up as integers: --x86 with --stub makes 2 and is refused, while none of them
  // makes 0 and falls through to the x86 default below.
  if (s.x86 + s.x64 + s.o.stub.file.has_value() > 1)
    throw UsageError{"give only one of --x86, --x64 and --stub"};
  // The state is shared with the runner and read-only here, so the derived fields go into a copy.
  BuildOptions o = s.o;
  PayloadOptions& payload = o.payload;
  payload.unpack = !s.noUnpack;
  payload.method = s.deflate ? EntryMethod::kDeflated : EntryMethod::kStored;
  // When the option is absent, the level already in PayloadOptions stands; the same holds for jobs
  // below.
  if (!s.level.empty())
    payload.level = static_cast<int>(
        RangeOption(s.level, kMinDeflateLevel, kMaxDeflateLevel, "--level", "a level"));
  if (!s.jobs.empty()) payload.jobs = RangeOption(s.jobs, 1, kMaxJobs, "--jobs", "a number");
  // getenv returns null when the variable is unset, and that null is handed on, so
  // SourceDateEpochFrom has to accept it.
  payload.sourceDateEpoch = SourceDateEpochFrom(std::getenv("SOURCE_DATE_EPOCH"));
  // s.x86 is not consulted, because x86 is what remains when --x64 is absent. It matters only to
  // the conflict check above.
  o.stub.arch = s.x64 ? StubArch::kX64 : StubArch::kX86;
  o.stub.selfPath = context.selfPath;
  o.identity.inherit = !s.noInheritIdentity;
  LaunchArguments launch = s.launch;
  // --no-unpack is declared with the payload options, so it is copied in here for
  // CheckLaunchOptions to weigh against the launch options.
  launch.noUnpack = s.noUnpack;
  o.launch = CheckLaunchOptions(launch, context.console->warn);
  // An empty name means the option was not given, so there is nothing to check.
  if (const std::string& name = s.o.payload.archiveName; !name.empty()) {
    // U+0000 is well-formed UTF-8, so a NUL has to be looked for separately. This check must come
    // before the conversion below, which expects valid text.
    if (!IsValidUtf8(name) || name.find('\0') != std::string::npos)
      throw UsageError{"--archive-name is not valid UTF-8 text"};
    // The limit counts UTF-16 units, not bytes: "é" is two bytes but one unit, and a character
    // outside the basic plane is four bytes and two units.
    if (Utf8ToUtf16(name).size() > kRecordTextMaxWritten)
      throw UsageError{"--archive-name has " + std::to_string(Utf8ToUtf16(name).size()) +
                       " UTF-16 units; the setup record holds at most " +
                       std::to_string(kRecordTextMaxWritten)};
  }
  // A setup that starts nothing is meant only when the command line says so.
  if (s.o.payload.runFile.empty() && !s.noUnpack && !s.o.payload.unpackWithoutRunFile)
    throw UsageError{
        "build: --run is required (the setup program to start); for a setup that starts "
        "nothing, give --unpack-without-run-file or --no-unpack"};
  // Failures arrive as exceptions that RunCli maps to exit codes; a plain return counts as
  // success.
  RunBuild(o, *context.console);
  return kExitOk;
}

Command AddBuild(CLI::App& root, const Context& context) {
  CLI::App& c = *root.add_subcommand(
      "build", "make a setup executable from INPUT, a folder or an existing .zip archive");
  // Shared so that the fields the options are bound to stay in place after this function returns,
  // for as long as the runner below exists.
  auto s = std::make_shared<BuildState>();
  AddPayloadOptions(c, *s);
  AddStubOptions(c, *s);
  // The returned list of launch options feeds the footer of build's help, so the declaration has
  // to come before BuildFooter.
  const std::vector<std::string> launchOptions = DeclareLaunchOptions(c, s->launch);
  AddIdentityOptions(c, *s);
  c.footer(BuildFooter(launchOptions));
  // The context is captured by value because the caller's is a temporary that is gone once the
  // Parser has been constructed.
  return {&c, [s, context] { return RunBuildCommand(*s, context); }};
}

Command AddAttach(CLI::App& root, const Context& context) {
  CLI::App& c = *root.add_subcommand(
      "attach",
      "a test and diagnostic command: put FILE as SFXRECORD and FILE as SFXZIPDATA into a\n"
      "copy of STUB, byte for byte and unchecked (records of any size, payloads that lie)");
  struct State {
    AttachOptions o;
    bool noRecord = false;
    bool noZipData = false;
  };
  auto s = std::make_shared<State>();
  PathOption(c, "--stub", s->o.stub, "the stub to copy")->required();
  OptionalPathOption(c, "--record", s->o.record, "the SFXRECORD resource");
  Flag(c, "--no-record", s->noRecord, "leave SFXRECORD out");
  OptionalPathOption(c, "--zipdata", s->o.zipData, "the SFXZIPDATA resource");
  Flag(c, "--no-zipdata", s->noZipData, "leave SFXZIPDATA out");
  PathOption(c, "-o,--out,--output", s->o.out, "the executable to write")->required();
  return {&c, [s, context] {
            // Equal means both or neither were given: a file and the flag are true and true,
            // nothing at all is false and false. Exactly one of them makes the sides differ.
            if (s->o.record.has_value() == s->noRecord)
              throw UsageError{"give one of --record FILE and --no-record"};
            // The same exactly-one rule for the archive data, independent of the choice made for
            // the record.
            if (s->o.zipData.has_value() == s->noZipData)
              throw UsageError{"give one of --zipdata FILE and --no-zipdata"};
            // Past these two checks, an empty optional in the options can only mean that the
            // resource was left out on purpose.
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
    bool json = false;
    bool winget = false;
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
            // The URL is refused rather than ignored without --winget, as RunInfo takes no such
            // argument.
            if (!s->winget && !s->installerUrl.empty())
              throw UsageError{"--installer-url belongs to --winget"};
            // The plain listing goes through LinePerCall, so a line break inside a stored name
            // cannot pass for a new line of output. JSON and the manifest keep the ordinary
            // console, which lets line breaks through.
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
            const Console console = s->json ? *context.console : LinePerCall(*context.console);
            // Problems found are a normal result, not an exception: RunVerify returns false and
            // that alone becomes the failure exit code.
            return RunVerify(s->exe, s->json, console) ? kExitOk : kExitFailed;
          }};
}

// The whole parser: sfxpack's own options and its commands, each with what it runs.
struct Parser {
  // SFX_VERSION must be a string literal, since it is joined to its neighbours at compile time.
  CLI::App app{"sfxpack " SFX_VERSION
               ": packs a folder or a .zip archive into one setup executable",
               "sfxpack"};
  std::vector<Command> commands;
  // Kept apart from commands because it has no runner; the lookups below add it by hand, and
  // RunCli handles it before running anything.
  CLI::App* help = nullptr;
  std::string helpTopic;

  explicit Parser(const Context& context) {
    // CLI11 reads "/x" as an option on Windows by default; here it is a path, as on Linux.
    app.allow_windows_style_options(false);  // before the commands, which inherit it
    app.set_version_flag("--version", std::string("sfxpack ") + SFX_VERSION);
    // Zero commands is allowed so that RunCli can answer a bare call with its own message.
    app.require_subcommand(0, 1);
    app.allow_extras();  // unknown options and commands are named by Unrecognised
    app.get_formatter()->column_width(32);
    // A new command needs an Add function of this signature and an entry here; lookup, the list of
    // names and the full help then follow from the commands vector.
    for (auto add : {AddBuild, AddAttach, AddInfo, AddVerify}) {
      commands.push_back(add(app, context));
      commands.back().app->allow_extras();
    }
    help = app.add_subcommand("help", "print the help of COMMAND, or of all of them");
    // Bound to a member of this object, so a Parser has to stay where it was constructed.
    help->add_option("COMMAND", helpTopic, "a command")->type_name("");
    // After the commands, which would each inherit it and repeat it under their own help.
    app.footer(OverviewFooter());
  }

  // Returns null for an unknown name. "help" counts as known, so "sfxpack help help" has something
  // to print.
  CLI::App* CommandNamed(const std::string& name) const {
    for (const Command& c : commands)
      if (c.app->get_name() == name) return c.app;
    return name == "help" ? help : nullptr;
  }

  std::vector<std::string> CommandNames() const {
    std::vector<std::string> names{"help"};
    for (const Command& c : commands) names.push_back(c.app->get_name());
    return names;
  }

  std::string FullHelp() const {
    std::vector<const CLI::App*> apps;
    for (const Command& c : commands) apps.push_back(c.app);
    // The qualification is needed: a plain FullHelp would find this member function and not the
    // free one. HelpOf below has the same reason.
    return pack::FullHelp(app, apps);
  }

  std::string HelpOf(const CLI::App* command) const { return pack::HelpOf(app, command); }
};

// Null means no command was parsed, or that it was help, which is not in the list. RunCli also
// calls this after parsing broke off, to learn which command the error belongs to.
const CLI::App* ParsedCommand(const Parser& parser) {
  for (const Command& c : parser.commands)
    if (c.app->parsed()) return c.app;
  return nullptr;
}

}  // namespace

// Copies the out function, so the result may outlive the console passed in. Warnings go through
// unchanged, as TerminalConsole already keeps them to one line.
Console LinePerCall(const Console& console) {
  return {[out = console.out](const std::string& line) { out(EscapeForTerminal(line, false)); },
          console.warn};
}

// The returned console refers to the one passed in, which must outlive it. Output may span lines,
// as the help does; a warning may not.
Console TerminalConsole(const Console& terminal) {
  // Names, paths and version strings come from files and arguments: none may carry an escape
  // sequence to the terminal.
  return {[&terminal](const std::string& text) { terminal.out(EscapeForTerminal(text, true)); },
          // A warning or a refusal is one line, whatever the name from a file it quotes.
          [&terminal](const std::string& text) { terminal.warn(EscapeForTerminal(text, false)); }};
}

std::string HelpText() {
  // Its functions are empty and must not be called. That holds because only the help is built here
  // and no runner is started.
  const Console quiet;
  const Parser parser(Context{fs::path(), &quiet});
  return parser.FullHelp();
}

// Checks go from raw arguments to parsing, unknown words, help and then the command, and the first
// refusal ends the run. Errors thrown along the way become one warning and an exit code.
int RunCli(const std::vector<std::string>& args, const fs::path& selfPath,
           const Console& terminal) {
  // Declared before the parser, whose runners hold a pointer to it.
  const Console console = TerminalConsole(terminal);
  Parser parser(Context{selfPath, &console});
  try {
    RefuseMissingValues([&parser](const std::string& name) { return parser.CommandNamed(name); },
                        args);
    // The parser takes arguments from the back of the vector, so {"info", "a.exe"} is passed as
    // {"a.exe", "info"}.
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them so
    try {
      // Option callbacks run in here too. Of the handlers, those for help and version must come
      // before ParseError, which is a base class of both.
      parser.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      // Without a command, as in "sfxpack --help", the help of all commands is printed.
      const CLI::App* command = ParsedCommand(parser);
      console.out(command ? parser.HelpOf(command) : HelpText());
      return kExitOk;
    } catch (const CLI::CallForVersion& version) {
      console.out(version.what());
      return kExitOk;
    } catch (const CLI::ParseError& e) {
      // An unknown option explains a missing one better than the missing one does.
      const std::string unknown =
          Unrecognised(parser.app, ParsedCommand(parser), parser.CommandNames());
      if (!unknown.empty()) throw UsageError{unknown};
      const CLI::App* command = ParsedCommand(parser);
      // For a command the message is framed by its name, as in "build: ... (see sfxpack help
      // build)"; without one only the error text remains.
      throw UsageError{(command ? command->get_name() + ": " : "") + ParseErrorText(e) +
                       (command ? " (see sfxpack help " + command->get_name() + ")" : "")};
    }
    const CLI::App* command = ParsedCommand(parser);
    // Parsing succeeds even with leftovers, because extras are allowed, so they have to be refused
    // here before anything runs.
    if (const std::string unknown = Unrecognised(parser.app, command, parser.CommandNames());
        !unknown.empty())
      throw UsageError{unknown};
    // Has to come before the test for a missing command, since ParsedCommand returns null for
    // help.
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
    // Runs before the runner, which reads an empty --level, --jobs or --archive-name as not given.
    RefuseEmptyValues(*command);
    for (const Command& c : parser.commands)
      if (c.app == command) return c.run();
    // ParsedCommand takes its pointer from this same list, so the loop finds a match; the throw
    // closes the path on which it would not.
    throw UsageError{"no command given (try sfxpack --help)"};
  } catch (const UsageError& e) {
    // Wrong usage has its own exit code, so a caller can tell it from a command that ran and
    // failed.
    console.warn("sfxpack: " + e.message);
    return kExitUsage;
  } catch (const Failure& f) {
    console.warn("sfxpack: " + MessageOf(f));
    return kExitFailed;
  } catch (const std::exception& e) {
    // Catches what the program does not throw itself, such as a filesystem or allocation error, so
    // it still ends in a message and an exit code.
    console.warn(std::string("sfxpack: ") + e.what());
    return kExitFailed;
  }
}

std::string Version() { return SFX_VERSION; }

}  // namespace sfx::pack

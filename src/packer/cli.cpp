// Option parsing for the four commands. Every option is documented in HelpText.
#include "packer/cli.h"

#include <cstdlib>
#include <map>

#include "packer/error.h"

namespace sfx::pack {

namespace {

// Thrown for a mistake in the command line itself. It has no base class, so RunCli needs a handler
// of its own for it, and that handler returns kExitUsage instead of kExitFailed.
struct UsageError {
  std::string message;
};

// Kept by hand in step with the option maps in Build, Attach and RunCli: an option added to a map
// is accepted but stays undocumented until it is added here.
std::string HelpBody() {
  return R"(Usage:
  sfxpack build [options] --out SETUP.EXE INPUT
  sfxpack attach --stub STUB (--record FILE | --no-record) (--zipdata FILE | --no-zipdata) --out X.EXE
  sfxpack info [--json] FILE.EXE
  sfxpack verify FILE.EXE
  sfxpack --help

build: makes a setup executable from INPUT, a folder or an existing .zip archive.
  --run NAME                  the setup program to start after unpacking, named as the
                              archive names it, with '/' between folders (bin/setup.exe);
                              without it nothing is started
  --no-unpack                 do not unpack: the launcher only writes the archive file and
                              opens its folder
  --unpack-without-run-file   unpack into a folder even when no --run is given
  --deflate                   compress each entry (deflate); by default entries are stored
                              and the whole archive is compressed as one zlib stream
  --x86 | --x64               the launcher stub to use (default x86): launcher-ARCH.exe next
                              to sfxpack, else build/ARCH/src/launcher-ARCH.exe of the project
  --stub FILE                 a given launcher stub instead
  --out FILE                  the executable to write (replaced only once it is complete)
  Entries from a folder are sorted by name; their times are the files' (local time) or, when
  SOURCE_DATE_EPOCH is set, that time (UTC) for all; read-only carries over from a missing
  owner write permission, hidden is set for names starting with '.'.
  Refused, with no output written: ZIP64 archives, more than 65535 entries, an archive over
  2147483647 bytes, names the launcher rejects, names equal but for letter case, a run file
  that is not in the archive or is longer than 520 UTF-16 units, and an image too large for
  the stub (a 32-bit stub loads less than 1 GiB: use --x64).

attach: a test and diagnostic command. Puts FILE as SFXRECORD and FILE as SFXZIPDATA into a
  copy of STUB, byte for byte and unchecked (records of any size, payloads that lie);
  --no-record / --no-zipdata leave that resource out.

info: prints the setup record's fields and the archive's listing; --json for scripts.

verify: checks a packed executable: both resources, record size and version, the stream
  inflating to ArchiveSize, every entry's CRC-32, entry names, and the run file. Exits 1
  and names each problem when anything is off.

Progress goes to stderr when it is a terminal. Exit codes: 0 success, 1 failure, 2 usage.
)";
}

// Splits args into options (with their values) and positional arguments.
class Args {
 public:
  // Parses everything in the constructor, so unknown, repeated and valueless options fail before a
  // command reads any of them. Counting starts at from, which the callers set to 1 to skip the
  // command's name.
  Args(const std::vector<std::string>& args, std::size_t from,
       const std::map<std::string, bool>& known)  // option -> takes a value
  {
    for (std::size_t i = from; i < args.size(); ++i) {
      const std::string& a = args[i];
      // A lone "-" counts as positional. There is no end-of-options marker: "--" is looked up like
      // an option and fails as unknown, so a file named "-x" has to be given as "./-x".
      if (a.size() > 1 && a[0] == '-' && a != "-") {
        const auto it = known.find(a);
        if (it == known.end()) throw UsageError{"unknown option " + a};
        if (m_values.count(a)) throw UsageError{"option " + a + " given twice"};
        std::string value;
        if (it->second) {
          if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
          // The next argument is taken as the value whatever it looks like: "--run --x64" sets the
          // run file to "--x64" and does not choose the stub. Advancing i keeps the value from
          // being parsed again, while a still refers to the option's name for the store below.
          value = args[++i];
        }
        m_values[a] = value;
      } else {
        m_positional.push_back(a);
      }
    }
  }
  bool Has(const std::string& option) const { return m_values.count(option) != 0; }
  // A flag that was given has an entry too, with an empty value, so flags are asked for with Has.
  // nullopt means the option was absent.
  std::optional<std::string> Value(const std::string& option) const {
    const auto it = m_values.find(option);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
  }
  std::string Required(const std::string& option) const {
    const auto v = Value(option);
    if (!v) throw UsageError{"option " + option + " is required"};
    return *v;
  }
  const std::vector<std::string>& Positional() const { return m_positional; }
  // Fails for none as well as for several; what is the wording shown to the user.
  std::string OnePositional(const std::string& what) const {
    if (m_positional.size() != 1) throw UsageError{"give exactly one " + what};
    return m_positional[0];
  }

 private:
  std::map<std::string, std::string> m_values;
  std::vector<std::string> m_positional;
};

int Build(const std::vector<std::string>& args, const fs::path& selfPath, const Console& console) {
  const Args a(args, 1,
               {{"--run", true},
                {"--no-unpack", false},
                {"--unpack-without-run-file", false},
                {"--deflate", false},
                {"--x86", false},
                {"--x64", false},
                {"--stub", true},
                {"--out", true}});
  BuildOptions o;
  o.input = PathFromUtf8(a.OnePositional("INPUT (a folder or a .zip)"));
  o.out = PathFromUtf8(a.Required("--out"));
  o.runFile = a.Value("--run").value_or("");
  o.unpack = !a.Has("--no-unpack");
  o.unpackWithoutRunFile = a.Has("--unpack-without-run-file");
  o.method = a.Has("--deflate") ? EntryMethod::kDeflated : EntryMethod::kStored;
  // The bools add up as integers: "--x86 --stub FILE" gives 1 + 0 + 1 = 2 and fails, while giving
  // none of the three gives 0 and passes.
  if (a.Has("--x86") + a.Has("--x64") + a.Has("--stub") > 1)
    throw UsageError{"give only one of --x86, --x64 and --stub"};
  // With --stub this is still set, to kX86, because the check above rules out --x64 beside it.
  o.arch = a.Has("--x64") ? StubArch::kX64 : StubArch::kX86;
  if (const auto stub = a.Value("--stub")) o.stub = PathFromUtf8(*stub);
  // getenv returns null when the variable is not set, and that null is passed on as it is.
  o.sourceDateEpoch = SourceDateEpochFrom(std::getenv("SOURCE_DATE_EPOCH"));
  o.selfPath = selfPath;
  RunBuild(o, console);
  return kExitOk;
}

int Attach(const std::vector<std::string>& args, const Console& console) {
  const Args a(args, 1,
               {{"--stub", true},
                {"--record", true},
                {"--no-record", false},
                {"--zipdata", true},
                {"--no-zipdata", false},
                {"--out", true}});
  if (!a.Positional().empty()) throw UsageError{"attach takes no input besides its options"};
  // Equal means both or neither: with both options true == true throws, with neither false ==
  // false throws, so exactly one of the pair gets past.
  if (a.Has("--record") == a.Has("--no-record"))
    throw UsageError{"give one of --record FILE and --no-record"};
  if (a.Has("--zipdata") == a.Has("--no-zipdata"))
    throw UsageError{"give one of --zipdata FILE and --no-zipdata"};
  AttachOptions o;
  o.stub = PathFromUtf8(a.Required("--stub"));
  o.out = PathFromUtf8(a.Required("--out"));
  // Under --no-record this stays unset, which RunAttach takes as the order to drop that resource
  // from the stub's copy; --no-zipdata works alike.
  if (const auto r = a.Value("--record")) o.record = PathFromUtf8(*r);
  if (const auto z = a.Value("--zipdata")) o.zipData = PathFromUtf8(*z);
  RunAttach(o, console);
  return kExitOk;
}

}  // namespace

std::string HelpText() { return HelpBody(); }

// The one place where exceptions become exit codes: the commands throw, and the handlers below
// write one message through console.warn and choose the code.
int RunCli(const std::vector<std::string>& args, const fs::path& selfPath, const Console& console) {
  try {
    if (args.empty()) throw UsageError{"no command given (try sfxpack --help)"};
    const std::string& command = args[0];
    // Looked for in every argument before any parsing, so "build --help" works without an input or
    // --out. An option's value that reads "-h" or "--help" also ends here.
    for (const std::string& a : args)
      if (a == "--help" || a == "-h") {
        console.out(HelpText());
        return kExitOk;
      }
    if (command == "help") {
      console.out(HelpText());
      return kExitOk;
    }
    if (command == "build") return Build(args, selfPath, console);
    if (command == "attach") return Attach(args, console);
    if (command == "info") {
      const Args a(args, 1, {{"--json", false}});
      RunInfo(PathFromUtf8(a.OnePositional("FILE.EXE")), a.Has("--json"), console);
      return kExitOk;
    }
    if (command == "verify") {
      // With no known options, anything that parses as an option is refused.
      const Args a(args, 1, {});
      // Problems found by the check come back as false rather than as an exception, yet give the
      // same exit code as a thrown Failure.
      return RunVerify(PathFromUtf8(a.OnePositional("FILE.EXE")), console) ? kExitOk : kExitFailed;
    }
    throw UsageError{"unknown command " + command + " (try sfxpack --help)"};
  } catch (const UsageError& e) {
    console.warn("sfxpack: " + e.message);
    return kExitUsage;
  } catch (const Failure& f) {
    console.warn("sfxpack: " + MessageOf(f));
    return kExitFailed;
  } catch (const std::exception& e) {
    // Takes what the standard library throws, such as a filesystem error or a failed allocation,
    // so that it too ends in a message and kExitFailed.
    console.warn(std::string("sfxpack: ") + e.what());
    return kExitFailed;
  }
}

}  // namespace sfx::pack

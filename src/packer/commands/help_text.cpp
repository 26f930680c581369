// sfxpack's help text beyond the options' declarations, each limit it names taken from the
// constant its check uses.
#include "packer/commands/help_text.h"

#include "format/exit_codes.h"
#include "format/sfx_record.h"
#include "format/zip_format.h"
#include "packer/pe/pe_format.h"
#include "packer/zip/place_check.h"
#include "packer/zip/zip_writer.h"

namespace sfx::pack {

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

namespace {

// The help's lines are at most this long.
constexpr std::size_t kHelpWidth = 90;

// text broken at blanks into lines of at most width characters.
std::string Wrapped(const std::string& text, std::size_t width = kHelpWidth) {
  std::string out;
  std::size_t lineStart = 0;
  std::size_t lastBlank = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') lastBlank = out.size();
    out += text[i];
    if (out.size() - lineStart > width && lastBlank != std::string::npos) {
      out[lastBlank] = '\n';
      lineStart = lastBlank + 1;
      lastBlank = std::string::npos;
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::string ExitCodeTableText() {
  std::string text;
  for (const ExitCodeRow& row : kExitCodeTable) {
    std::string code = "  " + Decimal(row.code);
    code.resize(8, ' ');
    // The meaning wrapped, its further lines under its first.
    std::string meaning = code + Wrapped(row.meaning, kHelpWidth - code.size());
    for (std::size_t at = meaning.find('\n'); at != std::string::npos;
         at = meaning.find('\n', at + 1))
      meaning.insert(at + 1, 8, ' ');
    text += meaning + "\n";
  }
  text.pop_back();
  return text;
}

std::string BuildFooter(const std::vector<std::string>& launchOptions) {
  return R"(Entries from a folder are sorted by name; their times are the files' (local time) or, when
SOURCE_DATE_EPOCH is set, that time (UTC) for all; read-only carries over from a missing
owner write permission, hidden is set for names starting with '.'.
Without --run the build is refused unless --unpack-without-run-file or --no-unpack says
that no setup program is meant; verify warns of a setup without a run file.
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

)" +
         Wrapped("Launch options (" + Joined(launchOptions) +
                 ") are off by default; a setup built without them ends with exit code 0, "
                 "shows every message in a box and no window of its own.") +
         R"(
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

std::string OverviewFooter() {
  return "Run 'sfxpack help COMMAND' or 'sfxpack COMMAND --help' for one command's help.\n"
         "Progress goes to stderr when it is a terminal. Exit codes: 0 success, 1 failure,\n"
         "2 usage (a wrong command line); a setup's own are under EXIT CODES below.";
}

std::string UsageGuide() {
  return R"(TEST MODE:
  Setup.exe /test (the first argument, in any letter case) unpacks the archive into a
  fresh folder beside Setup.exe, checks that the run file is there as a file and removes
  the folder again, starting nothing. Where the run file is missing a box captioned
  "Test ERROR" says so, and a setup built with --exit-code, or run unattended, ends with
  )" + Decimal(kExitTestFailed) +
         R"(. Try each setup so on the machine it is meant for, or under Wine
  (wine Setup.exe /test).

EXIT CODES:
  sfxpack itself: 0 success, 1 failure (one line says why), 2 a wrong command line.
  A setup built without --exit-code ends with 0 after every outcome of a run the user sees;
  one built with --exit-code, or run unattended (a --quiet-switch given, or no visible
  window station), ends with the setup program's own code, or with these of its own:

)" + ExitCodeTableText() +
         R"(

DEPLOYING SILENTLY:
  winget, Intune, Configuration Manager and Chocolatey start an installer with a silent
  switch and judge its exit code. --quiet-switch makes a run unattended: no box, no
  Explorer window, each message as "Caption: message" on the standard error handle;
  --pass-arguments hands Setup.exe's arguments to the setup program, --exit-code hands its
  exit code back (0, 3010, 1641, 1618 as it is), --run-arguments adds fixed ones.

Example, a setup whose setup program is silent with /S:
  sfxpack build --x64 --run setup.exe --pass-arguments --exit-code \
    --quiet-switch /S --out Setup.exe dist/
  Setup.exe /S

CMAKE:
  The package's CMake files (share/cmake/sfxpack) give find_package(sfxpack), the program
  sfxpack::sfxpack and two commands. sfxpack_add_setup(TARGET name DIRECTORY dir RUN
  setup.exe [OUTPUT file] [X64] [ICON file.ico] [VERSION n.n.n.n] [OPTIONS ...] [DEPENDS
  ...]) is a target that makes name.exe from the folder, again whenever sfxpack, the icon,
  a file of the folder or a DEPENDS target changes; sfxpack_use_cpack(RUN setup.exe [X64]
  [ICON ...] [VERSION ...] [OPTIONS ...]) makes cpack pack the installed tree into
  CPACK_PACKAGE_FILE_NAME.exe. OPTIONS are build's own. The Debian package carries an
  example project in /usr/share/doc/sfxpack/examples/cmake.

Example, in a project's CMakeLists.txt:
  find_package(sfxpack REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  sfxpack_add_setup(TARGET Setup DIRECTORY ${CMAKE_BINARY_DIR}/dist RUN hello.exe X64
                    VERSION ${PROJECT_VERSION} DEPENDS hello)

WINGET:
  sfxpack info --winget [--installer-url URL] Setup.exe prints the installer section of a
  winget installer manifest: the architecture of the setup's stub, InstallerType exe, the
  file's SHA-256 and, from its launch options, the silent switches (the first
  --quiet-switch) and the launcher's own return codes where it ends with them. List the
  setup program's other success codes (InstallerSuccessCodes) yourself.

Example, the manifest of a published setup:
  {
    echo "PackageIdentifier: Demo.App"
    echo "PackageVersion: 1.0.0"
    sfxpack info --winget --installer-url https://example.org/Setup.exe Setup.exe
    echo "ManifestType: installer"
    echo "ManifestVersion: 1.6.0"
  } >Demo.App.installer.yaml

SEE ALSO:
  The README, a guide to all of this: /usr/share/doc/sfxpack/README.md.gz on Debian.)";
}

std::string HelpOf(const CLI::App& root, const CLI::App* command) {
  std::string text = command ? command->help("sfxpack") : root.help();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string FullHelp(const CLI::App& root, const std::vector<const CLI::App*>& commands) {
  std::string text = HelpOf(root, nullptr);
  // A heading line per command over its help, the lines above its first blank one indented:
  // help2man makes that a sub-section of the man page.
  for (const CLI::App* c : commands) {
    std::string help = "  " + HelpOf(root, c);
    for (std::size_t at = help.find('\n'); at != std::string::npos && help[at + 1] != '\n';
         at = help.find('\n', at + 3))
      help.insert(at + 1, "  ");
    text += "\n\n" + c->get_name() + ":\n" + help;
  }
  return text + "\n\n" + UsageGuide();
}

}  // namespace sfx::pack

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
         "2 usage.\n\n"
         "Exit codes of a setup built with --exit-code, or run unattended (--quiet-switch, or\n"
         "no visible window station; 'sfxpack help build' says more):\n" +
         ExitCodeTableText();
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
  return text;
}

}  // namespace sfx::pack

// The launch options read and applied: unattended detection, the messages' way out and the
// exit code.
#include "launcher/session.h"

#include <span>
#include <string_view>

#include "format/exit_codes.h"
#include "launcher/user_interface.h"
#include "rtl/command_line.h"
#include "rtl/resource_view.h"

namespace sfx {

namespace {

bool WindowStationVisible(Host& host) {
  std::uint32_t flags = 0;
  // Where the station cannot be asked, someone may be there: boxes as always.
  return !host.GetWindowStationFlags(flags) || (flags & win::kWsfVisible) != 0;
}

bool QuietSwitchGiven(Host& host, const LowerCase& lowerCase, const LaunchOptions& options) {
  const Text& all = options.quietSwitches;
  const std::vector<Text> arguments = SplitCommandLine(host.GetCommandLine());
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const Text argument = lowerCase.Lower(arguments[i]);
    for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
      end = all.find(u'\0', at);
      if (argument == lowerCase.Lower(all.substr(at, end - at))) return true;
    }
  }
  return false;
}

}  // namespace

OptionsDamage LoadLaunchOptions(Session& session, const LowerCase& lowerCase) {
  Host& host = session.host;
  if (!ResourceExists(host, kResOptions)) return OptionsDamage::kNone;
  OptionsDamage damage;
  {
    const ResourceView view(host, kResOptions);
    damage = ParseLaunchOptions(std::span(view.Data(), static_cast<std::size_t>(view.Size())),
                                session.options);
  }
  const bool damaged = damage != OptionsDamage::kNone;
  // Damaged options give no switches to look for; they still end the run with a code.
  session.exitCodes = damaged || session.options.ExitCode();
  session.unattended = (!damaged && QuietSwitchGiven(host, lowerCase, session.options)) ||
                       !WindowStationVisible(host);
  if (session.unattended) {
    session.exitCodes = true;
    session.messageOutput = host.GetStdHandle(win::kStdErrorHandle);
  }
  return damage;
}

void Report(Session& session, const Text& text, const Text& caption, std::uint32_t flags,
            std::uint32_t code) {
  EndWith(session, code);
  if (!session.unattended) return ShowMessageBox(session.host, text, caption, flags);
  // Without a standard error handle (kNullHandle) the write fails, unexamined.
  const Handle out = session.messageOutput;
  // "caption: text" and a line end in UTF-8, three bytes at most for each UTF-16 unit; a
  // piece that does not fit is left out. A failed write is not examined: nothing is left to
  // tell it to, and the exit code still says how the run ended.
  char bytes[3 * 4096];
  std::uint32_t used = 0;
  Host& host = session.host;
  for (std::u16string_view piece : {std::u16string_view(caption), std::u16string_view(u": "),
                                    std::u16string_view(text), std::u16string_view(u"\r\n")})
    used += host.WideCharToUtf8(piece, bytes + used, sizeof bytes - used);
  std::uint32_t written = 0;
  host.WriteFile(out, bytes, used, written);
}

}  // namespace sfx

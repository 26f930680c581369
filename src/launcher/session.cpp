// The display mode and the exit-code rule: the window station, and the launch options read
// and applied.
#include "launcher/session.h"

#include <span>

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

Session::Session(Host& h)
    : host(h), display(WindowStationVisible(h) ? DisplayMode::kFull : DisplayMode::kUnattended) {}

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
  if (!damaged && QuietSwitchGiven(host, lowerCase, session.options)) {
    session.display = DisplayMode::kUnattended;
  }
  if (damaged || session.options.ExitCode() || session.Unattended()) {
    session.codes = ExitCodes::kOutcome;
  }
  return damage;
}

}  // namespace sfx

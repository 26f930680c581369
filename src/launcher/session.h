// The run as the launch options shape it: who sees its messages (a box, or the standard
// error handle when no one is there) and the exit code it ends with. Without an options
// resource every message is a box, Explorer opens where the stages say, and the code is 0.
#pragma once

#include <cstdint>

#include "format/launch_options.h"
#include "host/host.h"
#include "launcher/user_interface.h"
#include "rtl/lower_case.h"

namespace sfx {

struct Session {
  explicit Session(Host& h) : host(h) {}
  Host& host;
  LaunchOptions options;
  // No box and no Explorer window: a quiet switch was given, or the process's window
  // station is not visible (a service, a deployment agent's session 0).
  bool unattended = false;
  // The launcher's own outcomes end with the codes of format/exit_codes.h; set by the
  // exit-code option and by every unattended run.
  bool exitCodes = false;
  Handle messageOutput = kNullHandle;  // unattended: where the messages' text goes
  std::uint32_t exitCode = 0;
};

// Reads SFXOPTIONS when the executable has it, and decides how the run ends. After damage the
// options are not to be used: the exit codes are on, and the run is unattended only where no
// one can see.
OptionsDamage LoadLaunchOptions(Session& session, const LowerCase& lowerCase);

// Explorer on folder, unless the run is unattended.
inline void Explore(Session& session, const Text& folder) {
  if (!session.unattended) ExploreFolder(session.host, folder);
}

// The run ends with code where it gives exit codes.
inline void EndWith(Session& session, std::uint32_t code) {
  if (session.exitCodes) session.exitCode = code;
}

// The box of a stage's ending, or unattended its text on the message output as
// "caption: text" and a line end, in UTF-8; the run ends with code where it gives exit codes.
void Report(Session& session, const Text& text, const Text& caption, std::uint32_t flags,
            std::uint32_t code);

}  // namespace sfx

// The run as its surroundings and its launch options shape it: who sees its messages (a
// person at a desktop, or no one: a service, a deployment agent, a quiet switch) and what its
// exit code says. Without an options resource the code is 0 after every ending.
#pragma once

#include <cstdint>

#include "format/launch_options.h"
#include "host/host.h"
#include "rtl/lower_case.h"

namespace sfx {

// kFull: boxes, Explorer windows and the progress window where the run asks for them.
// kUnattended: none of them, and the shell asked to show no box of its own either; the
// messages' text goes to the standard error handle.
enum class DisplayMode : std::uint8_t { kFull, kUnattended };

// kZero: every ending exits with 0 (a launcher packed without options). kOutcome: the
// launcher's own endings exit with the codes of format/exit_codes.h and a setup program's
// with its own code.
enum class ExitCodes : std::uint8_t { kZero, kOutcome };

struct Session {
  // Unattended from the start where the process's window station is not visible.
  explicit Session(Host& h);
  Host& host;
  LaunchOptions options;
  DisplayMode display;
  ExitCodes codes = ExitCodes::kZero;

  bool Unattended() const { return display == DisplayMode::kUnattended; }
  bool GivesExitCodes() const { return codes == ExitCodes::kOutcome; }
};

// Reads SFXOPTIONS when the executable has it. A quiet switch on the command line makes the
// run unattended; the options' exit-code flag, damaged options and an unattended run give
// exit codes. Damaged options are not to be used: they give no switch to look for.
OptionsDamage LoadLaunchOptions(Session& session, const LowerCase& lowerCase);

}  // namespace sfx

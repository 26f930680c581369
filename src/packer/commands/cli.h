// The command line of sfxpack: arguments (UTF-8) to a command, its exit code and its lines.
#pragma once

#include <string>
#include <vector>

#include "packer/commands/commands.h"

namespace sfx::pack {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // refused input, a failed check, an I/O failure
inline constexpr int kExitUsage = 2;   // the command line itself is wrong

// args excludes the program name. Errors go to console.warn as one line each, prefixed
// "sfxpack: ".
int RunCli(const std::vector<std::string>& args, const fs::path& selfPath, const Console& console);

// What RunCli prints through: every line escaped for a terminal (a warning or a refusal one
// line whatever it quotes); terminal must outlive it.
Console TerminalConsole(const Console& terminal);

// A console on which each call is one line: a line break from a file's text is escaped too
// (info and verify print their text forms through it).
Console LinePerCall(const Console& console);

// The overview and every command's help: what `sfxpack --help` prints and what the man page
// is made from.
std::string HelpText();

// The project's version, as `sfxpack --version` prints it after the name.
std::string Version();

}  // namespace sfx::pack

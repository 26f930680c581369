// The prose of sfxpack's help around the options' own lines (which their declarations give):
// the exit-code table, build's footer of limits, the overview's footer, and the whole manual
// the man page is made from.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace sfx::pack {

std::string Decimal(std::uint64_t value);

// The exit-code table, one line a code, from the table the launcher uses.
std::string ExitCodeTableText();

// What build refuses and warns of, each limit the one its check uses; launchOptions are the
// options that turn launch options on.
std::string BuildFooter(const std::vector<std::string>& launchOptions);

// The overview's footer: where one command's help is and sfxpack's own exit codes.
std::string OverviewFooter();

// The manual's last part, headed in capitals (the man page's own sections): test mode, the
// exit codes, deploying silently, CMake and winget.
std::string UsageGuide();

// The help of command, or of root (the overview) when command is nullptr, without the
// trailing line breaks.
std::string HelpOf(const CLI::App& root, const CLI::App* command);

// The overview followed by every command's help (of a parser that has parsed nothing:
// CLI11 shows the chosen command's help in place of the overview once one is parsed).
std::string FullHelp(const CLI::App& root, const std::vector<const CLI::App*>& commands);

}  // namespace sfx::pack

// What sfxpack's command line adds to CLI11's parsing: an unknown option or command named
// with the closest known one (by edit distance), an option whose value is missing or empty
// named as such, and the parser's own words for an option given twice put in sfxpack's.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "packer/base/edit_distance.h"  // EditDistance, which Suggestion rests on

namespace sfx::pack {

// A wrong command line: one line, exit code 2.
struct UsageError {
  std::string message;
};

// A number option within [low, high], in the one number syntax of every number option;
// otherwise a UsageError naming the option and what to give ("a level").
unsigned RangeOption(const std::string& text, unsigned low, unsigned high,
                     const std::string& option, const std::string& what);

// " (did you mean X?)" for the closest candidate when it is close enough to be a slip, else
// " (see HELP)".
std::string Suggestion(const std::string& given, const std::vector<std::string>& candidates,
                       const std::string& help);

// The first argument nobody took, named with the closest known one; empty when none.
// command is the parsed command (none: the top level), commandNames every command's name.
std::string Unrecognised(const CLI::App& root, const CLI::App* command,
                         const std::vector<std::string>& commandNames);

// An empty value is a value left unset by mistake (an unset variable in a CI script), never a
// choice: "--file-version $VERSION" with VERSION unset must not pack the stub's identity.
void RefuseEmptyValues(const CLI::App& command);

// "build --icon --run setup.exe": the option that lacks its value is named, where the parser
// would take the next option for it and report some later argument as unexpected.
// commandNamed finds a command by its name (nullptr: none is).
void RefuseMissingValues(const std::function<const CLI::App*(const std::string&)>& commandNamed,
                         const std::vector<std::string>& args);

// The parser's message for e, an option given more than once said in sfxpack's words.
std::string ParseErrorText(const CLI::ParseError& e);

}  // namespace sfx::pack
